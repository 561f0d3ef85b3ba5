#include "engine/allocator.hpp"

#include <malloc.h>

namespace lanto::engine {

void keep_large_blocks_mapped() {
  // Setting the threshold at all also turns its dynamic raising off.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace lanto::engine

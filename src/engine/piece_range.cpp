/*
 * Integer arithmetic in bytes that turns capacity, progress and position into read-ahead sizes and
 * piece ranges.
 */
#include "engine/piece_range.hpp"

#include <algorithm>

namespace lanto::engine {

int64_t window_ahead(int64_t readahead, int64_t capacity, int64_t readers) {
  if (readers <= 0) return readahead;
  return std::min(readahead, capacity / (2 * readers));
}

int64_t requested_ahead(int64_t ahead, int64_t consumed, int64_t piece_length) {
  int64_t first = 2 * piece_length;
  // Comparing with ahead / 4 before multiplying keeps 4 * consumed from overflowing.
  int64_t grown = consumed > ahead / 4 ? ahead : 4 * consumed;
  return std::min(ahead, std::max(first, grown));
}

int64_t extra_room(int64_t capacity, int64_t torrents) {
  return capacity / 4 / std::max<int64_t>(torrents, 1);
}

int64_t window_back(int64_t ahead) {
  return std::min<int64_t>(ahead / 4, 32LL << 20);
}

PieceRange protected_range(const ReaderSpot& r, int64_t piece_length, int64_t ahead, int64_t back) {
  int64_t p = r.file_offset + r.pos;
  int64_t s = std::max(p - back, r.file_offset);
  // With 4 MiB pieces, s at 8 MiB and p + ahead at 18 MiB give {2, 5}: pieces 2, 3 and 4.
  return {s / piece_length, (p + ahead) / piece_length + 1};
}

}  // namespace lanto::engine

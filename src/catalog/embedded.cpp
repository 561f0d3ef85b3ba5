// The built-in snapshot: the gzip file made at build time, linked into the
// program's read-only data.
#include "catalog/catalog.hpp"

#ifndef LANTO_CATALOG_GZ
#error "LANTO_CATALOG_GZ names the built snapshot"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    "lanto_catalog_gz_begin:\n"
    ".incbin \"" LANTO_CATALOG_GZ
    "\"\n"
    "lanto_catalog_gz_end:\n"
    ".previous\n");

extern "C" const char lanto_catalog_gz_begin[];
extern "C" const char lanto_catalog_gz_end[];

namespace lanto::catalog {

std::string_view embedded_snapshot() {
  return {lanto_catalog_gz_begin,
          static_cast<size_t>(lanto_catalog_gz_end - lanto_catalog_gz_begin)};
}

}  // namespace lanto::catalog

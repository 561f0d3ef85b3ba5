// The fuzz targets' property check: a broken property aborts with the
// reason, which libFuzzer reports with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define LANTO_FUZZ_CHECK(cond)                                                          \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

// Unicode property tables (generated): which runes are letters or decimal
// digits, and simple lower-case mappings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lanto::unicode {

struct Range {
  uint32_t lo, hi;
};
// Runes lo..hi (every stride-th) map to rune + delta.
struct LowerRun {
  uint32_t lo, hi;
  int32_t stride, delta;
};

extern const Range kLetterDigit[];
extern const size_t kLetterDigitCount;
extern const LowerRun kLower[];
extern const size_t kLowerCount;

}  // namespace lanto::unicode

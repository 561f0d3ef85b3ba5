// Small UTF-8 helpers: decoding one rune, validity, rune counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lanto::utf8 {

struct Decoded {
  uint32_t rune = 0xFFFD;
  size_t len = 1;  // bytes consumed (1 for an invalid byte)
  bool valid = false;
};

// Decodes the first rune of s (s must not be empty).
Decoded decode(std::string_view s);
bool valid(std::string_view s);
// Number of runes, an invalid byte counting as one.
size_t rune_count(std::string_view s);
// Replaces every invalid byte by U+FFFD.
std::string sanitize(std::string_view s);
void append_rune(std::string& out, uint32_t rune);
// Unicode simple lower-case mapping; runes without one are unchanged.
uint32_t lower_rune(uint32_t r);
// Unicode categories L (letters) and Nd (decimal digits).
bool is_letter_or_digit(uint32_t r);
std::string to_lower(std::string_view s);

}  // namespace lanto::utf8

#include "base/utf8.hpp"

#include <algorithm>

#include "base/unicode_tables.hpp"

namespace lanto::utf8 {

Decoded decode(std::string_view s) {
  Decoded d;
  if (s.empty()) return d;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1, true};
  size_t n;
  uint32_t r;
  uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return d;
  }
  if (s.size() < n) return d;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return d;
    r = (r << 6) | (b(i) & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return d;
  return {r, n, true};
}

bool valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s.substr(i));
    if (!d.valid) return false;
    i += d.len;
  }
  return true;
}

size_t rune_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += decode(s.substr(i)).len;
  return n;
}

void append_rune(std::string& out, uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

uint32_t lower_rune(uint32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  const auto* end = unicode::kLower + unicode::kLowerCount;
  const auto* it = std::upper_bound(
      unicode::kLower, end, r, [](uint32_t v, const unicode::LowerRun& run) { return v < run.lo; });
  if (it == unicode::kLower) return r;
  --it;
  if (r > it->hi || (r - it->lo) % static_cast<uint32_t>(it->stride) != 0) return r;
  return static_cast<uint32_t>(static_cast<int64_t>(r) + it->delta);
}

bool is_letter_or_digit(uint32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  const auto* end = unicode::kLetterDigit + unicode::kLetterDigitCount;
  const auto* it = std::upper_bound(unicode::kLetterDigit, end, r,
                                    [](uint32_t v, const unicode::Range& rg) { return v < rg.lo; });
  return it != unicode::kLetterDigit && r <= (it - 1)->hi;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s.substr(i));
    if (d.valid)
      append_rune(out, lower_rune(d.rune));
    else
      out += s[i];
    i += d.len;
  }
  return out;
}

std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = decode(s.substr(i));
    if (d.valid)
      out.append(s.substr(i, d.len));
    else
      append_rune(out, 0xFFFD);
    i += d.len;
  }
  return out;
}

}  // namespace lanto::utf8

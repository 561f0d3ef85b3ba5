#include "catalog/normalize.hpp"

#include "base/utf8.hpp"

namespace lanto::catalog {

std::string normalize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::decode(s.substr(i));
    i += d.len;
    uint32_t r = d.valid ? utf8::lower_rune(d.rune) : 0xFFFD;
    if (r == 0x451) r = 0x435;  // ё → е
    if (!utf8::is_letter_or_digit(r)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    utf8::append_rune(out, r);
  }
  return out;
}

}  // namespace lanto::catalog

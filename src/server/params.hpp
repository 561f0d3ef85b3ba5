// Reading path parameters.
#pragma once

#include <charconv>
#include <optional>
#include <string>

namespace lanto {

// A decimal int ("+5" and "-1" included), as a route's {file} segment.
inline std::optional<int> parse_int_param(const std::string& s) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  int v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

}  // namespace lanto

// Whole decimal numbers in path segments, query values and headers.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace lanto {

// A whole decimal number of type T ("+5" and "-1" included); nothing for
// anything else.
template <typename T>
std::optional<T> parse_param(std::string_view s) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  T v{};
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

// A decimal int, as a route's {file} segment.
inline std::optional<int> parse_int_param(std::string_view s) {
  return parse_param<int>(s);
}

}  // namespace lanto

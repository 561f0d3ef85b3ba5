#include "update/version.hpp"

#include <charconv>

namespace lanto::update {

namespace {

constexpr size_t kVersionFileBytes = 64;

std::optional<int64_t> decimal(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::vector<int64_t>> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::vector<int64_t> out;
  while (true) {
    size_t dot = text.find('.');
    auto n = decimal(text.substr(0, dot));
    if (!n) return std::nullopt;
    out.push_back(*n);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer(std::string_view current, std::string_view latest) {
  auto cur = parse_version(current);
  auto lat = parse_version(latest);
  if (!cur || !lat) return false;
  for (size_t i = 0; i < std::max(cur->size(), lat->size()); ++i) {
    int64_t a = i < cur->size() ? (*cur)[i] : 0;
    int64_t b = i < lat->size() ? (*lat)[i] : 0;
    if (a != b) return a < b;
  }
  return false;
}

std::string version_file_text(std::string_view body) {
  body = body.substr(0, kVersionFileBytes);
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = body.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  size_t last = body.find_last_not_of(kSpace);
  return std::string(body.substr(first, last - first + 1));
}

}  // namespace lanto::update

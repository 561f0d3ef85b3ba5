#include "base/voice.hpp"

#include <algorithm>
#include <map>

#include "base/utf8.hpp"

namespace lanto::voice {

namespace {

std::string squash(std::string_view s) {
  std::string lower = utf8::to_lower(s);
  std::string out;
  for (char c : lower) {
    if (c != ' ' && c != '-' && c != '_' && c != '.') out += c;
  }
  return out;
}

}  // namespace

bool matches(std::string_view track_name, std::string_view voice) {
  std::string v = squash(voice);
  std::string n = squash(track_name);
  if (v.empty() || n.empty()) return false;
  return n.find(v) != std::string::npos || v.find(n) != std::string::npos;
}

std::vector<std::string> ranked(const std::vector<std::vector<std::string>>& per_release) {
  std::map<std::string, int> count;
  for (const auto& voices : per_release)
    for (const std::string& v : voices) ++count[v];
  std::vector<std::string> out;
  for (std::string_view k : kKinds)
    if (count.count(std::string(k))) out.emplace_back(k);
  std::vector<std::pair<std::string, int>> rest;
  for (const auto& [label, n] : count)
    if (std::find(kKinds.begin(), kKinds.end(), label) == kKinds.end()) rest.emplace_back(label, n);
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  for (const auto& [label, n] : rest) out.push_back(label);
  return out;
}

}  // namespace lanto::voice

#include "base/voice.hpp"

#include "base/utf8.hpp"

namespace lanto::voice {

std::string squash(std::string_view s) {
  std::string lower = utf8::to_lower(s);
  std::string out;
  for (char c : lower) {
    if (c != ' ' && c != '-' && c != '_' && c != '.') out += c;
  }
  return out;
}

bool matches(std::string_view track_name, std::string_view voice) {
  std::string v = squash(voice);
  std::string n = squash(track_name);
  if (v.empty() || n.empty()) return false;
  return n.find(v) != std::string::npos || v.find(n) != std::string::npos;
}

}  // namespace lanto::voice

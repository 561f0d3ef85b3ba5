#include "media/episode.hpp"

#include <algorithm>
#include <map>

#include <re2/re2.h>

namespace lanto::media {

namespace {

// Compiled once, in the order the parser tries them.
struct Patterns {
  RE2 season_episode{R"((?i)s(\d{1,2})[ ._-]?e(\d{1,4}))"};
  RE2 cross{R"((?i)(?:^|[^\d])(\d{1,2})x(\d{1,3})(?:[^\d]|$))"};
  RE2 word_before{R"((?i)(?:ep(?:isode)?|серия|e)[ ._-]?(\d{1,4})(?:[^\d]|$))"};
  RE2 word_after{R"((?i)(\d{1,4})[ ._-]*(?:серия|series|ep))"};
  RE2 dash{R"((?:^|[ _.])-[ _.]?(\d{1,4})(?:v\d)?(?:[ _.\[(]|$))"};
  RE2 bracketed{R"(\[(\d{1,4})(?:v\d)?\])"};
  RE2 bare{R"((?:^|[ _.])(\d{1,3})(?:[ _.\[(]|$))"};
  RE2 folder_season{R"((?i)(?:season|сезон|s)[ ._-]?(\d{1,2})(?:[^\d]|$)|(\d{1,2})[ ._-]*сезон)"};
  RE2 special{
      R"((?i)(^|[^\pL])(sp|sps|special|specials|ova|ona|nc ?op|nc ?ed|ncop|nced|op|ed|opening|ending|trailer|pv|cm|menu|bonus|extras?|спешл\pL*)(\d*)([^\pL]|$))"};
  RE2 brackets{R"(\[[^\]]*\]|\([^)]*\))"};
  RE2 year{R"((19|20)\d\d)"};
  RE2 technical{
      R"((?i)\d{3,4}x\d{3,4}|\d{3,4}p|x26[45]|h\.?26[45]|10.?bit|\d+ch|(?:^|[^\d])[257]\.[01](?:[^\d]|$))"};
};

const Patterns& pat() {
  static const Patterns kP;
  return kP;
}

int num(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The last element of a path, as path.Base gives it.
std::string base_of(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string without_ext(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string fields_joined(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) {
      if (!out.empty()) out += ' ';
      out.append(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

}  // namespace

std::string clean_name(std::string_view path) {
  std::string base = base_of(path);
  std::string s = without_ext(base);
  RE2::GlobalReplace(&s, pat().brackets, " ");
  std::replace(s.begin(), s.end(), '.', ' ');
  std::replace(s.begin(), s.end(), '_', ' ');
  s = fields_joined(s);
  return s.empty() ? base : s;
}

Episode parse_episode(const engine::FileEntry& file) {
  const Patterns& p = pat();
  Episode e;
  e.file = file;
  e.name = clean_name(file.path);
  size_t slash = file.path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : file.path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
  std::string stem = without_ext(name);

  std::string g1, g2;
  if (RE2::PartialMatch(folder, p.folder_season, &g1, &g2)) e.season = num(g1 + g2);
  if (RE2::PartialMatch(stem, p.special) || RE2::PartialMatch(folder, p.special)) {
    e.special = true;
    return e;
  }
  RE2::GlobalReplace(&stem, p.year, " ");
  RE2::GlobalReplace(&stem, p.technical, " ");

  std::string a, b;
  if (RE2::PartialMatch(stem, p.season_episode, &a, &b) ||
      RE2::PartialMatch(stem, p.cross, &a, &b)) {
    e.season = num(a);
    e.number = num(b);
    return e;
  }
  for (const RE2* re : {&p.word_before, &p.word_after, &p.dash, &p.bracketed, &p.bare}) {
    if (RE2::PartialMatch(stem, *re, &a)) {
      e.number = num(a);
      break;
    }
  }
  return e;
}

std::optional<Grouped> group_episodes(const std::vector<engine::FileEntry>& files) {
  std::map<int, std::vector<Episode>> seasons;
  std::vector<Episode> extras;
  size_t numbered = 0;
  for (const auto& f : files) {
    Episode e = parse_episode(f);
    if (e.special || e.number == 0) {
      extras.push_back(std::move(e));
      continue;
    }
    auto& list = seasons[e.season];
    for (const Episode& other : list) {
      if (other.number == e.number) return std::nullopt;
    }
    list.push_back(std::move(e));
    ++numbered;
  }
  if (numbered < 2 || 2 * numbered < files.size()) return std::nullopt;
  Grouped g;
  for (auto& [season, eps] : seasons) {
    std::stable_sort(eps.begin(), eps.end(),
                     [](const Episode& x, const Episode& y) { return x.number < y.number; });
    g.seasons.push_back({season, std::move(eps)});
  }
  std::stable_sort(extras.begin(), extras.end(),
                   [](const Episode& x, const Episode& y) { return x.name < y.name; });
  g.extras = std::move(extras);
  return g;
}

}  // namespace lanto::media

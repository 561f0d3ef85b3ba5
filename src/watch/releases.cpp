#include "watch/releases.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "catalog/normalize.hpp"

namespace lanto::watch {

namespace {

const RE2& year_pattern() {
  static const RE2 kRe("(?:^|[^\\dx])((?:19|20)\\d\\d)(?:[^\\dx]|$)");
  return kRe;
}
const RE2& part_separator() {
  static const RE2 kRe("\\s+/\\s+|\\s*\\|\\s*");
  return kRe;
}
const RE2& leading_brackets() {
  static const RE2 kRe("^(?:\\[[^\\]]*\\]\\s*)+");
  return kRe;
}
const RE2& continuation() {
  static const RE2 kRe(
      "(?i)^(?:$|[\\s.,]*[\\[(]|\\s+(?:(?:19|20)\\d\\d|s\\d|сезон|\\d+\\s*сезон|tv|тв|ova|the "
      "movie|фильм|\\d{1,2}x\\d|"
      "\\d{1,3}\\s|\\d{1,3}$|часть|part|vol|серии|сер)|\\s*[-–]\\s*(?:\\d|tv|тв|s\\d)|\\s*:\\s*(?:"
      "трилоги|дилоги|"
      "тетралоги|квадрилоги|антологи|коллекци|trilogy|duology|quadrilogy|anthology|collection))");
  return kRe;
}

// Splits at every match of the separator, like a regexp split.
std::vector<std::string_view> split_parts(std::string_view t) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  re2::StringPiece m;
  while (start <= t.size() && part_separator().Match(re2::StringPiece(t.data(), t.size()), start,
                                                     t.size(), RE2::UNANCHORED, &m, 1)) {
    size_t at = static_cast<size_t>(m.data() - t.data());
    if (m.empty()) {  // the separator never matches empty; guard against a loop anyway
      ++start;
      continue;
    }
    parts.push_back(t.substr(start, at - start));
    start = at + m.size();
  }
  parts.push_back(t.substr(std::min(start, t.size())));
  return parts;
}

std::vector<int> years_in(std::string_view t) {
  std::vector<int> years;
  re2::StringPiece text(t.data(), t.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos <= t.size() && year_pattern().Match(text, pos, t.size(), RE2::UNANCHORED, m, 2)) {
    years.push_back(std::stoi(std::string(m[1].data(), m[1].size())));
    size_t end = static_cast<size_t>(m[0].data() - t.data()) + m[0].size();
    pos = end > pos ? end : pos + 1;
  }
  return years;
}

}  // namespace

const RE2& junk_pattern() {
  static const RE2 kRe(
      trackers::word_pattern("pdf|epub|fb2|djvu|mobi|mp3|flac\\s*\\((?:tracks|image|log)|\\("
                             "score\\)|аудиокниг\\pL*|книг\\pL* \\d|ost|"
                             "soundtrack|саундтрек\\pL*|дискографи\\pL*|repack|steam|gog|pc|dlcs?|"
                             "v ?\\d+\\.\\d+\\pL?|portable|ru/multi"));
  return kRe;
}

std::vector<std::string> name_queries(const catalog::Title& t) {
  std::vector<std::string> q{t.name};
  if (t.original.empty()) return q;
  for (size_t i = 0; i < t.original.size();) {
    auto d = utf8::decode(std::string_view(t.original).substr(i));
    if (!d.valid || (d.rune > 0x24F && d.rune != 0x2019)) return q;
    i += d.len;
  }
  q.push_back(t.original);
  return q;
}

std::optional<std::string_view> after_words(std::string_view text, size_t n) {
  size_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < text.size();) {
    auto d = utf8::decode(text.substr(i));
    bool word = d.valid && utf8::is_letter_or_digit(d.rune);
    if (in_word && !word && words == n) return text.substr(i);
    if (word && !in_word) ++words;
    in_word = word;
    i += d.len;
  }
  if (in_word && words == n && n > 0) return std::string_view();
  return std::nullopt;
}

bool names_title(std::string_view t, std::string_view name) {
  std::string n = catalog::normalize(name);
  if (n.empty()) return false;
  bool open_name = name.find(':') != std::string_view::npos ||
                   name.find('.') != std::string_view::npos ||
                   name.find("\xE2\x80\x94") != std::string_view::npos;  // em dash
  size_t n_words = static_cast<size_t>(std::count(n.begin(), n.end(), ' ')) + 1;
  for (std::string_view part : split_parts(t)) {
    std::string_view p = text::trim(part);
    re2::StringPiece sp(p.data(), p.size());
    if (RE2::Consume(&sp, leading_brackets())) p = std::string_view(sp.data(), sp.size());
    std::string np = catalog::normalize(p);
    if (np != n && !np.starts_with(n + " ")) continue;
    if (open_name) return true;
    auto rest = after_words(p, n_words);
    if (rest && RE2::PartialMatch(re2::StringPiece(rest->data(), rest->size()), continuation()))
      return true;
  }
  return false;
}

bool relevant(const catalog::Title& t, const trackers::Release& r) {
  if (RE2::PartialMatch(r.title, junk_pattern())) return false;
  if (!names_title(r.title, t.name) && !names_title(r.title, t.original)) return false;
  if (t.kind == TitleKind::movie && t.year > 0) {
    auto years = years_in(r.title);
    if (years.empty()) return true;
    return std::any_of(years.begin(), years.end(),
                       [&](int y) { return y >= t.year - 1 && y <= t.year + 1; });
  }
  return true;
}

std::vector<int> seasons_of(const trackers::Release& r) {
  const std::string& s = r.info.season;
  size_t dash = s.find('-');
  auto first = parse_int_param(std::string_view(s).substr(0, dash));
  if (!first) return {};
  int last = *first;
  if (dash != std::string::npos) {
    auto e = parse_int_param(std::string_view(s).substr(dash + 1));
    if (e && *e >= *first && static_cast<int64_t>(*e) - *first <= 49) last = *e;
  }
  std::vector<int> out;
  for (int i = *first; i <= last; ++i) out.push_back(i);
  return out;
}

int score(const trackers::Release& r, int season) {
  int s = std::min(r.seeders, 200);
  std::string q = quality_label(r.info.quality);
  if (q == "1080p")
    s += 300;
  else if (q == "720p")
    s += 200;
  else if (q == "4K")
    s += 150;
  const auto& v = r.info.voice;
  if (std::find(v.begin(), v.end(), "Дубляж") != v.end() ||
      std::find(v.begin(), v.end(), "Многоголосый") != v.end())
    s += 100;
  if (season > 0 && seasons_of(r).size() == 1) s += 80;
  return s;
}

std::vector<trackers::Release> pick(const std::vector<trackers::Release>& releases,
                                    const std::string& voice, const std::string& quality,
                                    int season) {
  auto admits = [&](const trackers::Release& r, bool need_voice, bool need_quality) {
    if (r.seeders < 1 || r.info.source == "CAMRip") return false;
    if (season > 0) {
      auto ss = seasons_of(r);
      if (std::find(ss.begin(), ss.end(), season) == ss.end()) return false;
    }
    if (need_voice && !voice.empty() &&
        std::find(r.info.voice.begin(), r.info.voice.end(), voice) == r.info.voice.end())
      return false;
    if (need_quality && !quality.empty() && quality_label(r.info.quality) != quality) return false;
    return true;
  };
  for (auto [v, q] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
    std::vector<trackers::Release> out;
    for (const auto& r : releases)
      if (admits(r, v, q)) out.push_back(r);
    if (out.empty()) continue;
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
      return score(a, season) > score(b, season);
    });
    return out;
  }
  return {};
}

}  // namespace lanto::watch

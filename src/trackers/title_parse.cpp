// Reading a release title: every expression is compiled once, on first use.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <re2/re2.h>
#include <re2/set.h>

#include "base/voice.hpp"
#include "trackers/release.hpp"
#include "trackers/title_parse.hpp"

namespace lanto::trackers {

// RE2's \b knows only ASCII word characters, so the borders are spelled out as "no letter or
// digit" to hold for Cyrillic as well: "dub" is found in "DUB, 1080p" but not in "dubbed". x goes
// in unescaped so that it can carry alternatives; a plain name has to be quoted first.
std::string word_pattern(std::string_view x) {
  return "(?i)(?:^|[^\\pL\\pN])(?:" + std::string(x) + ")(?:$|[^\\pL\\pN])";
}

namespace {

// The pointer is needed because an RE2 can be neither copied nor moved, while a growing vector
// moves its entries.
struct Labeled {
  std::unique_ptr<RE2> re;
  std::string label;
};

Labeled labeled(const std::string& pattern, std::string label) {
  return {std::make_unique<RE2>(pattern), std::move(label)};
}

// Studios and translators, in their fixed order; the label is the entry's
// text unless given.
const std::vector<std::pair<std::string, std::string>> kStudios = {
    {"LostFilm", ""},
    {"HDrezka", ""},
    {"Jaskier", ""},
    {"NewStudio", ""},
    {"AlexFilm", ""},
    {"Кубик в Кубе", ""},
    {"Кураж-Бамбей", ""},
    {"TVShows", ""},
    {"Пифагор", ""},
    {"Гаврилов", ""},
    {"Red Head Sound", ""},
    {"Gears Media", ""},
    {"Novamedia", ""},
    {"SDI Media", ""},
    {"Невафильм", ""},
    {"Pazl Voice", ""},
    {"Ozz", ""},
    {"BaibaKo", ""},
    {"IdeaFilm", ""},
    {"Flarrow Films", ""},
    {"Goblin", ""},
    {"Гоблин", "Goblin"},
    {"Володарский", ""},
    {"Сербин", ""},
    {"Живов", ""},
    {"Михалёв", ""},
    {"Дольский", ""},
    {"Яроцкий", ""},
    {"AniLibria", ""},
    {"AniDub", ""},
    {"AniMedia", ""},
    {"AniBaza", ""},
    {"AnimeVost", ""},
    {"SHIZA", ""},
    {"DreamCast", ""},
    {"StudioBand", ""},
    {"Dream Cast", "DreamCast"},
    {"Ancord", ""},
    {"Cuba77", ""},
    {"Crunchyroll", ""},
    {"Wakanim", ""},
    {"RHS", "Red Head Sound"},
};

// An expression's number in the set links this type to detail::parse: quality, source, codec, hdr,
// kinds and studios in turn, then the three single expressions with season last. A new table has
// to go into order and be read by detail::parse at the same place.
struct Tables {
  std::vector<Labeled> quality, source, codec, hdr, kinds, studios;
  // Counts only when no entry of the quality table matched: "HDRip" alone gives SD, "BDRip 1080p"
  // stays 1080p.
  RE2 quality_fallback{"(?i)dlrip|hdrip|bdrip(?:-avc)?\\b"};
  // Captures a list of codes after a bar, up to the next bar or the end: "| D, P2 |" gives "D,
  // P2".
  RE2 voice_tag{"\\|\\s*((?:[DPLA]\\d?\\s*,\\s*)*[DPLA]\\d?)\\s*(?:\\||$)"};
  // Four ways to write a season, each with two groups for the first and last number: "S01-S03",
  // "сезон: 1-3", "1-3 сезон" and "[02x05". The empty group in the last one keeps the pairs even,
  // which the loop in detail::parse counts on.
  RE2 season{
      "(?i)\\bS(\\d{1,2})(?:-S?(\\d{1,2}))?(?:\\b|E\\d)|сезон[ыа]?:?\\s*(\\d{1,2})(?:\\s*-\\s*(\\d{"
      "1,2}))?|"
      "(\\d{1,2})(?:\\s*-\\s*(\\d{1,2}))?\\s*сезон|\\[(\\d{1,2})()x\\d{1,3}"};
  std::map<std::string, std::string> codes = {
      {"D", "Дубляж"},       {"P", "Многоголосый"},  {"P1", "Авторский"},    {"P2", "Двухголосый"},
      {"L", "Любительский"}, {"L1", "Любительский"}, {"L2", "Любительский"}, {"A", "Авторский"}};
  // Every expression above in one set, matched in one pass over a title;
  // then only the two with groups to read run again, and only when they matched.
  RE2::Set all{set_options(), RE2::UNANCHORED};
  bool all_ok = false;
  std::vector<const std::vector<Labeled>*> order;  // the tables, in the set's order
  int fallback_at = 0, voice_tag_at = 0, season_at = 0;

  static RE2::Options set_options() {
    RE2::Options o;
    o.set_max_mem(64 << 20);  // room for the automaton of many expressions
    return o;
  }

  Tables() {
    // In quality, source, codec and hdr the order is the priority, as first_label keeps the first
    // hit: "UHD BDRip 1080p" is 1080p because the entry with uhd comes later.
    quality.push_back(labeled("(?i)2160p", "2160p"));
    quality.push_back(labeled("(?i)1080[pi]", "1080p"));
    quality.push_back(labeled("(?i)720p", "720p"));
    quality.push_back(labeled("(?i)\\b4k\\b|\\buhd\\b", "2160p"));
    quality.push_back(labeled("(?i)\\b(480p|576p|360p|dvdrip|satrip|tvrip|vhsrip|xvid)\\b", "SD"));
    // Has to stay ahead of the next entry, or "Blu-Ray Remux" would become BDRip.
    source.push_back(labeled("(?i)remux", "BDRemux"));
    source.push_back(
        labeled("(?i)\\b(bdrip|blu-?ray|bd-?rip|hdrip-avc|bdrip-avc|bdrip-hevc)", "BDRip"));
    source.push_back(labeled("(?i)web-?dl", "WEB-DL"));
    source.push_back(labeled("(?i)web-?rip|\\bweb\\b", "WEBRip"));
    source.push_back(labeled("(?i)hdtv|hdtvrip", "HDTV"));
    source.push_back(labeled("(?i)dvdrip|dvd5|dvd9|\\bdvd\\b", "DVDRip"));
    source.push_back(labeled("(?i)\\b(camrip|cam|ts|telesync|tc|telecine|hdcam)\\b", "CAMRip"));
    // Last, so that "HDRip-AVC" is already taken by the BDRip entry.
    source.push_back(labeled("(?i)hdrip", "HDRip"));
    codec.push_back(labeled("(?i)hevc|x265|h\\.?265", "HEVC"));
    codec.push_back(labeled("(?i)\\bavc\\b|x264|h\\.?264", "AVC"));
    hdr.push_back(labeled("(?i)dolby\\s*vision|\\bdv\\b|\\bdovi\\b", "DV"));
    hdr.push_back(labeled("(?i)hdr(10\\+?)?\\b", "HDR"));
    // The labels are picked by position, so a change in the order of voice::kKinds would relabel
    // these patterns.
    kinds.push_back(labeled(word_pattern("dub|дубляж\\pL*|дублированн\\pL*|лицензия|lic"),
                            std::string(voice::kKinds[0])));
    kinds.push_back(labeled(word_pattern("mvo|многоголос\\pL*|профессиональн\\pL* многоголос\\pL*"),
                            std::string(voice::kKinds[1])));
    kinds.push_back(labeled(word_pattern("dvo|двухголос\\pL*"), std::string(voice::kKinds[2])));
    kinds.push_back(
        labeled(word_pattern("avo|авторск\\pL*|одноголос\\pL*"), std::string(voice::kKinds[3])));
    kinds.push_back(labeled(word_pattern("любительск\\pL*"), std::string(voice::kKinds[4])));
    kinds.push_back(
        labeled(word_pattern("original|eng|jap|jpn|оригинал\\pL*"), std::string(voice::kKinds[5])));
    kinds.push_back(labeled(word_pattern("subs?|субтитр\\pL*"), std::string(voice::kKinds[6])));
    for (const auto& [name, label] : kStudios) {
      // Quoting makes the name literal, and the word borders keep "Ozz" from matching inside
      // "mozzarella".
      studios.push_back(labeled(word_pattern(RE2::QuoteMeta(name)), label.empty() ? name : label));
    }
    // These pointers lead into this object; they hold because its RE2 members keep a Tables from
    // being copied or moved.
    order = {&quality, &source, &codec, &hdr, &kinds, &studios};
    all_ok = true;
    // Add hands out numbers from 0 in the order of the calls, so this walk fixes the layout that
    // matches and detail::parse rely on.
    for (const auto* table : order)
      for (const Labeled& l : *table) all_ok = all_ok && all.Add(l.re->pattern(), nullptr) >= 0;
    fallback_at = all.Add(quality_fallback.pattern(), nullptr);
    voice_tag_at = all.Add(voice_tag.pattern(), nullptr);
    season_at = all.Add(season.pattern(), nullptr);
    // Compile has to follow the last Add and come before any Match.
    all_ok = all_ok && fallback_at >= 0 && voice_tag_at >= 0 && season_at >= 0 && all.Compile();
  }

  // Which expressions match the title, in the set's order: one pass, or one
  // expression at a time when the set cannot run (or when asked to).
  std::vector<bool> matches(std::string_view title, bool one_by_one) const {
    // season is added last, so its number plus one is the count of all expressions.
    std::vector<bool> hit(static_cast<size_t>(season_at) + 1, false);
    std::vector<int> found;
    RE2::Set::ErrorInfo err{RE2::Set::kNoError};
    re2::StringPiece text(title.data(), title.size());
    // Match returns false both when nothing matches and when the automaton fails, for example by
    // running out of memory. The error kind tells them apart, and only a failure falls through to
    // the single expressions.
    if (!one_by_one && all_ok &&
        (all.Match(text, &found, &err) || err.kind == RE2::Set::kNoError)) {
      for (int i : found) hit[static_cast<size_t>(i)] = true;
      return hit;
    }
    size_t i = 0;
    for (const auto* table : order)
      for (const Labeled& l : *table) hit[i++] = RE2::PartialMatch(title, *l.re);
    hit[static_cast<size_t>(fallback_at)] = RE2::PartialMatch(title, quality_fallback);
    hit[static_cast<size_t>(voice_tag_at)] = RE2::PartialMatch(title, voice_tag);
    hit[static_cast<size_t>(season_at)] = RE2::PartialMatch(title, season);
    return hit;
  }
};

const Tables& tables() {
  // Built on the first call, once even if several threads arrive together, and only read
  // afterwards.
  static const Tables kT;
  return kT;
}

// "08" gives "8", but "00" gives an empty string, which the caller has to handle.
std::string without_leading_zeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return std::string(s);
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

Info parse(std::string_view title) {
  return detail::parse(title, false);
}

Info detail::parse(std::string_view title, bool one_by_one) {
  const Tables& t = tables();
  const std::vector<bool> hit = t.matches(title, one_by_one);
  // Each table's first label whose expression matched (every one for the
  // voice kinds and studios); the tables follow one another in the set.
  size_t at = 0;
  // The index moves through the whole table even after a hit, so at then stands on the next
  // table's first entry. The calls below must therefore keep the set's order.
  auto first_label = [&](const std::vector<Labeled>& table) {
    std::string label;
    for (const Labeled& l : table)
      if (hit[at++] && label.empty()) label = l.label;
    return label;
  };
  Info info;
  info.quality = first_label(t.quality);
  if (info.quality.empty() && hit[static_cast<size_t>(t.fallback_at)]) info.quality = "SD";
  info.source = first_label(t.source);
  info.codec = first_label(t.codec);
  info.hdr = first_label(t.hdr);

  std::set<std::string> seen;
  // Drops repeats and keeps the order of first arrival: a title with both "Goblin" and "Гоблин"
  // lists Goblin once.
  auto add = [&](const std::string& label) {
    if (seen.insert(label).second) info.voice.push_back(label);
  };
  std::string tag;
  if (hit[static_cast<size_t>(t.voice_tag_at)] && RE2::PartialMatch(title, t.voice_tag, &tag)) {
    std::string_view rest = tag;
    while (true) {
      size_t comma = rest.find(',');
      // For the last code comma is npos and substr takes all that is left: "D, P2" yields "D",
      // then "P2".
      std::string code(trim_ascii(rest.substr(0, comma)));
      // The pattern also lets through codes the map lacks, such as "D2"; they add no voice.
      if (auto it = t.codes.find(code); it != t.codes.end()) add(it->second);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  // at has passed the hdr table and stands on the first voice kind. Labels from the code list were
  // added earlier and so come first.
  for (const std::vector<Labeled>* table : {&t.kinds, &t.studios})
    for (const Labeled& l : *table)
      if (hit[at++]) add(l.label);
  if (!hit[static_cast<size_t>(t.season_at)]) return info;

  // Group 0 is the whole match, 1 to 8 are the four pairs.
  re2::StringPiece groups[9];
  re2::StringPiece input(title.data(), title.size());
  if (t.season.Match(input, 0, input.size(), RE2::UNANCHORED, groups, 9)) {
    for (int pair = 0; pair < 4; ++pair) {
      const re2::StringPiece& first = groups[1 + 2 * pair];
      const re2::StringPiece& last = groups[2 + 2 * pair];
      // Only the alternative that matched has filled its pair, so the first one with text is the
      // season: "S01-S03" fills "01" and "03" and gives "1-3".
      if (first.empty()) continue;
      std::string from = without_leading_zeros(std::string_view(first.data(), first.size()));
      if (last.empty()) {
        info.season = from;  // a lone "S00" stays without a season
      } else {
        // Both ends of a range stay numbers: "S00-08" is "0-8", never "-8".
        std::string to = without_leading_zeros(std::string_view(last.data(), last.size()));
        info.season = (from.empty() ? "0" : from) + "-" + (to.empty() ? "0" : to);
      }
      break;
    }
  }
  return info;
}

// detail::parse lists a label at most once per title, so a release it filled in cannot count twice
// for the same voice.
std::vector<std::string> voices(const std::vector<Release>& releases) {
  std::vector<std::vector<std::string>> lists;
  lists.reserve(releases.size());
  for (const Release& r : releases) lists.push_back(r.info.voice);
  return voice::ranked(lists);
}

}  // namespace lanto::trackers

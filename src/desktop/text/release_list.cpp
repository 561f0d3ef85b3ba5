#include "desktop/text/release_list.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>

#include "base/quality.hpp"
#include "base/text.hpp"

namespace lanto::desktop {

namespace {

constexpr std::array<std::string_view, 8> kSourceOrder = {"BDRemux", "BDRip", "WEB-DL", "WEBRip",
                                                          "HDRip",   "HDTV",  "DVDRip", "CAMRip"};
const char* const kAnyQuality = "Любое качество";
const char* const kAnySource = "Любой источник";
const char* const kAnyVoice = "Любая озвучка";
const char* const kAllSeasons = "Все сезоны";
const char* const kMostSeeders = "Больше сидов";
const char* const kSmallest = "Меньше размер";
const char* const kLargest = "Больше размер";

// The known values first in their order, then the others present, bytewise.
std::vector<std::string> ordered(const std::set<std::string>& present,
                                 std::span<const std::string_view> known, const char* first) {
  std::vector<std::string> out{first};
  for (std::string_view k : known)
    if (present.contains(std::string(k))) out.emplace_back(k);
  for (const std::string& p : present)
    if (std::find(known.begin(), known.end(), p) == known.end()) out.push_back(p);
  return out;
}

std::string season_text(const Release& r) {
  return r.info.season.empty() ? "" : "Сезон " + r.info.season;
}

}  // namespace

std::string quality_of(const Release& r) {
  return quality_label(r.info.quality);
}

FilterChoices filter_choices(const std::vector<Release>& all,
                             const std::vector<std::string>& voices) {
  std::set<std::string> qualities, sources, seasons;
  for (const Release& r : all) {
    if (!quality_of(r).empty()) qualities.insert(quality_of(r));
    if (!r.info.source.empty()) sources.insert(r.info.source);
    if (!r.info.season.empty()) seasons.insert(season_text(r));
  }
  FilterChoices c;
  c.quality = ordered(qualities, kQualityOrder, kAnyQuality);
  c.source = ordered(sources, kSourceOrder, kAnySource);
  c.voice = {kAnyVoice};
  c.voice.insert(c.voice.end(), voices.begin(), voices.end());
  c.season = {kAllSeasons};
  c.season.insert(c.season.end(), seasons.begin(), seasons.end());  // "Сезон 10" before "Сезон 2"
  c.sort = {kMostSeeders, kSmallest, kLargest};
  return c;
}

std::vector<Release> filtered(const std::vector<Release>& all, const Filters& f) {
  std::vector<Release> out;
  for (const Release& r : all) {
    if (!f.quality.empty() && f.quality != kAnyQuality && quality_of(r) != f.quality) continue;
    if (!f.source.empty() && f.source != kAnySource && r.info.source != f.source) continue;
    if (!f.season.empty() && f.season != kAllSeasons && season_text(r) != f.season) continue;
    if (!f.voice.empty() && f.voice != kAnyVoice &&
        std::find(r.info.voice.begin(), r.info.voice.end(), f.voice) == r.info.voice.end())
      continue;
    out.push_back(r);
  }
  if (f.sort == kSmallest) {
    std::stable_sort(out.begin(), out.end(),
                     [](const Release& a, const Release& b) { return a.size < b.size; });
  } else if (f.sort == kLargest) {
    std::stable_sort(out.begin(), out.end(),
                     [](const Release& a, const Release& b) { return a.size > b.size; });
  } else {
    std::stable_sort(out.begin(), out.end(),
                     [](const Release& a, const Release& b) { return a.seeders > b.seeders; });
  }
  return out;
}

std::string failure_note(const std::vector<std::string>& failed) {
  if (failed.empty()) return "";
  std::string names;
  for (const std::string& n : failed) names += (names.empty() ? "" : ", ") + n;
  return " (не ответили: " + names + ")";
}

std::string empty_list_message(const std::vector<std::string>& failed) {
  if (failed.empty()) return "Раздач этого тайтла на трекерах не нашлось";
  return "Трекеры сейчас недоступны" + failure_note(failed) + ". Попробуйте позже.";
}

bool is_collection(const std::string& title) {
  static const RE2 kCollection(
      "(?i)(?:^|[^\\pL\\pN])(?:трилоги\\pL*|дилоги\\pL*|тетралоги\\pL*|квадрилоги\\pL*|"
      "антологи\\pL*|коллекци\\pL*|trilogy|duology|quadrilogy|anthology|collection)(?:$|[^\\pL\\pN]"
      ")");
  return RE2::PartialMatch(title, kCollection);
}

std::string release_facts(const Release& r) {
  std::vector<std::string> parts;
  for (const std::string* p : {&r.info.source, &r.info.codec, &r.info.hdr})
    if (!p->empty()) parts.push_back(*p);
  if (!r.info.season.empty()) parts.push_back("сезон " + r.info.season);
  if (is_collection(r.title)) parts.push_back("сборник");
  if (parts.empty()) return r.category;
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

bool is_video(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = text::to_lower_ascii(path.substr(dot));
  for (const char* v : {".mkv", ".mp4", ".avi", ".mov", ".m4v", ".wmv", ".ts", ".m2ts", ".webm"})
    if (ext == v) return true;
  return false;
}

std::vector<FileEntry> videos_of(const std::vector<FileEntry>& files) {
  std::vector<FileEntry> out;
  for (const FileEntry& f : files)
    if (is_video(f.path)) out.push_back(f);
  std::sort(out.begin(), out.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  return out;
}

}  // namespace lanto::desktop

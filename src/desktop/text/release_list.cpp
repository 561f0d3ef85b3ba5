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

// The known values first in their order, then the others present, bytewise;
// each shown as it is.
std::vector<FilterOption> ordered(const std::set<std::string>& present,
                                  std::span<const std::string_view> known, const char* any) {
  std::vector<FilterOption> out{{any, ""}};
  for (std::string_view k : known)
    if (present.contains(std::string(k))) out.push_back({std::string(k), std::string(k)});
  for (const std::string& p : present)
    if (std::find(known.begin(), known.end(), p) == known.end()) out.push_back({p, p});
  return out;
}

// Seasons in their numeric order ("2" before "10"); others after, bytewise.
bool season_before(const std::string& a, const std::string& b) {
  auto x = text::parse_int64(a, false), y = text::parse_int64(b, false);
  if (x.has_value() != y.has_value()) return x.has_value();
  return x && *x != *y ? *x < *y : a < b;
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
    if (!r.info.season.empty()) seasons.insert(r.info.season);
  }
  FilterChoices c;
  c.quality = ordered(qualities, kQualityOrder, kAnyQuality);
  c.source = ordered(sources, kSourceOrder, kAnySource);
  c.voice = {{kAnyVoice, ""}};
  for (const std::string& v : voices) c.voice.push_back({v, v});
  std::vector<std::string> by_number(seasons.begin(), seasons.end());
  std::sort(by_number.begin(), by_number.end(), season_before);
  c.season = {{kAllSeasons, ""}};
  for (const std::string& s : by_number) c.season.push_back({"Сезон " + s, s});
  c.order = {{"Больше сидов", ReleaseOrder::most_seeders},
             {"Меньше размер", ReleaseOrder::smallest},
             {"Больше размер", ReleaseOrder::largest}};
  return c;
}

std::vector<Release> filtered(const std::vector<Release>& all, const Filters& f) {
  std::vector<Release> out;
  for (const Release& r : all) {
    if (!f.quality.empty() && quality_of(r) != f.quality) continue;
    if (!f.source.empty() && r.info.source != f.source) continue;
    if (!f.season.empty() && r.info.season != f.season) continue;
    if (!f.voice.empty() &&
        std::find(r.info.voice.begin(), r.info.voice.end(), f.voice) == r.info.voice.end())
      continue;
    out.push_back(r);
  }
  auto by = [&out](auto before) { std::stable_sort(out.begin(), out.end(), before); };
  switch (f.order) {
    case ReleaseOrder::smallest:
      by([](const Release& a, const Release& b) { return a.size < b.size; });
      break;
    case ReleaseOrder::largest:
      by([](const Release& a, const Release& b) { return a.size > b.size; });
      break;
    case ReleaseOrder::most_seeders:
      by([](const Release& a, const Release& b) { return a.seeders > b.seeders; });
      break;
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

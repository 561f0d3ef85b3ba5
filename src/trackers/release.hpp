// A release found on a tracker, and the facts read from its title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "trackers/source.hpp"

namespace lanto::trackers {

struct Info {
  std::string Quality;  // "2160p", "1080p", "720p", "SD" or empty
  std::string Source;   // "BDRemux", "BDRip", "WEB-DL", ... or empty
  std::string Codec;    // "HEVC", "AVC" or empty
  std::string HDR;      // "DV", "HDR" or empty
  std::vector<std::string> Voice;
  std::string Season;  // "N" or "N-M" or empty
  bool operator==(const Info&) const = default;
};

struct Release {
  std::string Tracker;
  std::string Category;
  std::string Title;
  int64_t Size = 0;
  int Seeders = 0;
  int Leechers = 0;
  trackers::Source Source;
  trackers::Info Info;
};

inline void write_json(JsonWriter& w, const Info& i) {
  w.begin_object();
  if (!i.Quality.empty()) w.field("quality", i.Quality);
  if (!i.Source.empty()) w.field("source", i.Source);
  if (!i.Codec.empty()) w.field("codec", i.Codec);
  if (!i.HDR.empty()) w.field("hdr", i.HDR);
  if (!i.Voice.empty()) w.field("voice", i.Voice);
  if (!i.Season.empty()) w.field("season", i.Season);
  w.end_object();
}

inline void write_json(JsonWriter& w, const Release& r) {
  w.begin_object().field("tracker", r.Tracker);
  if (!r.Category.empty()) w.field("category", r.Category);
  w.field("title", r.Title)
      .field("size", r.Size)
      .field("seeders", r.Seeders)
      .field("leechers", r.Leechers)
      .field("source", r.Source)
      .field("info", r.Info)
      .end_object();
}

// The word pattern W(x): x as a whole word in any letter case.
std::string word_pattern(std::string_view alternatives);

// Reads quality, source, codec, HDR, voice-overs and season from a title.
Info Parse(std::string_view title);
// The voice labels of many releases: the seven kinds first (in their fixed
// order), then the rest by count, then by text.
std::vector<std::string> Voices(const std::vector<Release>& releases);

}  // namespace lanto::trackers

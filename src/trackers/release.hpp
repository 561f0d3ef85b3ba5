// A release found on a tracker, and the facts read from its title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "trackers/source.hpp"

namespace lanto::trackers {

struct Info {
  std::string quality;  // "2160p", "1080p", "720p", "SD" or empty
  std::string source;   // "BDRemux", "BDRip", "WEB-DL", ... or empty
  std::string codec;    // "HEVC", "AVC" or empty
  std::string hdr;      // "DV", "HDR" or empty
  std::vector<std::string> voice;
  std::string season;  // "N" or "N-M" or empty
  bool operator==(const Info&) const = default;
};

struct Release {
  std::string tracker;
  std::string category;
  std::string title;
  int64_t size = 0;
  int seeders = 0;
  int leechers = 0;
  trackers::Source source;
  trackers::Info info;
};

inline void write_json(JsonWriter& w, const Info& i) {
  w.begin_object();
  if (!i.quality.empty()) w.field("quality", i.quality);
  if (!i.source.empty()) w.field("source", i.source);
  if (!i.codec.empty()) w.field("codec", i.codec);
  if (!i.hdr.empty()) w.field("hdr", i.hdr);
  if (!i.voice.empty()) w.field("voice", i.voice);
  if (!i.season.empty()) w.field("season", i.season);
  w.end_object();
}

inline void write_json(JsonWriter& w, const Release& r) {
  w.begin_object().field("tracker", r.tracker);
  if (!r.category.empty()) w.field("category", r.category);
  w.field("title", r.title)
      .field("size", r.size)
      .field("seeders", r.seeders)
      .field("leechers", r.leechers)
      .field("source", r.source)
      .field("info", r.info)
      .end_object();
}

// The word pattern W(x): x as a whole word in any letter case.
std::string word_pattern(std::string_view alternatives);

// Reads quality, source, codec, HDR, voice-overs and season from a title.
Info parse(std::string_view title);
// The voice labels of many releases: the seven kinds first (in their fixed
// order), then the rest by count, then by text.
std::vector<std::string> voices(const std::vector<Release>& releases);

}  // namespace lanto::trackers

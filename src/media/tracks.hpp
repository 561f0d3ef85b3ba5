// The audio tracks of a Matroska (or WebM) file, read from its head as it
// streams, and the matching of a voice-over name against their names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "media/ebml.hpp"

namespace lanto::media {

struct Track {
  int number = 0;  // among the audio tracks, from 1, in file order
  std::string name;
  std::string language;
};

inline void write_json(JsonWriter& w, const Track& t) {
  w.begin_object().field("number", t.number);
  if (!t.name.empty()) w.field("name", t.name);
  if (!t.language.empty()) w.field("language", t.language);
  w.end_object();
}

// Walks the file's head up to its Tracks element. `limit` is how many bytes
// may be read at most: a Tracks element claiming more is refused without
// reserving memory for it.
Result<std::vector<Track>> audio_tracks(const ReadFn& read, int64_t limit);

// The tracks of a Tracks element's body.
std::vector<Track> parse_tracks(std::string_view body);

// The number of the first track whose name contains the voice or is
// contained in it (after squash), or 0.
int track_for(const std::vector<Track>& tracks, std::string_view voice);

}  // namespace lanto::media

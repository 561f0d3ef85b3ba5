// Where a release's torrent comes from: a magnet link, or an NNM-Club topic
// whose page carries one.
#pragma once

#include <string>

#include "base/json_writer.hpp"

namespace lanto::trackers {

struct Source {
  std::string kind;   // "magnet" or "nnm_topic"
  std::string value;  // the magnet URI, or the topic number
  bool operator==(const Source&) const = default;
};

inline void write_json(JsonWriter& w, const Source& s) {
  w.begin_object().field("kind", s.kind).field("value", s.value).end_object();
}

}  // namespace lanto::trackers

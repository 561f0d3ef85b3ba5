// Where a release's torrent comes from: a magnet link, or an NNM-Club topic
// whose page carries one. Written "magnet" and "nnm_topic" in JSON.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_writer.hpp"

namespace lanto::trackers {

enum class SourceKind { magnet, nnm_topic };

// The kind a text names; an error ("unknown source kind %q") for any other.
Result<SourceKind> parse_source_kind(std::string_view text);
std::string_view source_kind_text(SourceKind k);

struct Source {
  SourceKind kind = SourceKind::magnet;
  std::string value;  // the magnet URI, or the topic number
  bool operator==(const Source&) const = default;
};

inline void write_json(JsonWriter& w, const Source& s) {
  w.begin_object().field("kind", source_kind_text(s.kind)).field("value", s.value).end_object();
}

}  // namespace lanto::trackers

// Records the engine hands to the rest of the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_wire.hpp"
#include "base/info_hash.hpp"
#include "base/json_writer.hpp"

namespace lanto::engine {

struct FileEntry {
  int id = 0;
  std::string path;  // inside the torrent, "/"-separated, without the torrent's name
  int64_t size = 0;
};

struct TorrentInfo {
  InfoHash hash;
  std::string name;
  std::vector<FileEntry> files;
};

struct Status {
  InfoHash hash;
  std::string name;
  double down_mbit = 0;
  int peers = 0;
  int streams = 0;
};

struct PreloadStatus {
  int64_t done = 0;
  int64_t total = 0;
  bool ready = false;
  int peers = 0;
  int64_t down_bps = 0;  // the torrent's download rate, bytes per second
  bool stalled = false;  // no byte for kPreloadStall: the release does not answer
  std::string error;     // left out when empty
  Kind error_kind = Kind::none;
};

inline void write_json(JsonWriter& w, const FileEntry& f) {
  w.begin_object().field("id", f.id).field("path", f.path).field("size", f.size).end_object();
}
inline void write_json(JsonWriter& w, const TorrentInfo& t) {
  w.begin_object()
      .field("hash", t.hash.hex())
      .field("name", t.name)
      .field("files", t.files)
      .end_object();
}
inline void write_json(JsonWriter& w, const Status& s) {
  w.begin_object()
      .field("hash", s.hash.hex())
      .field("name", s.name)
      .field("down_mbit", s.down_mbit)
      .field("peers", s.peers)
      .field("streams", s.streams)
      .end_object();
}
inline void write_json(JsonWriter& w, const PreloadStatus& p) {
  w.begin_object()
      .field("done", p.done)
      .field("total", p.total)
      .field("ready", p.ready)
      .field("peers", p.peers)
      .field("down_bps", p.down_bps)
      .field("stalled", p.stalled);
  if (!p.error.empty()) w.field("error", p.error).field("kind", wire_kind(p.error_kind));
  w.end_object();
}

}  // namespace lanto::engine

// Records the engine hands to the rest of the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"

namespace lanto::engine {

struct FileEntry {
  int ID = 0;
  std::string Path;  // inside the torrent, "/"-separated, without the torrent's name
  int64_t Size = 0;
};

struct TorrentInfo {
  std::string Hash;  // 40 lower-case hex digits
  std::string Name;
  std::vector<FileEntry> Files;
};

struct Status {
  std::string Hash;
  std::string Name;
  double DownMbit = 0;
  int Peers = 0;
  int Streams = 0;
};

struct PreloadStatus {
  int64_t Done = 0;
  int64_t Total = 0;
  bool Ready = false;
  int Peers = 0;
  std::string Error;  // left out when empty
};

inline void write_json(JsonWriter& w, const FileEntry& f) {
  w.begin_object().field("id", f.ID).field("path", f.Path).field("size", f.Size).end_object();
}
inline void write_json(JsonWriter& w, const TorrentInfo& t) {
  w.begin_object().field("hash", t.Hash).field("name", t.Name).field("files", t.Files).end_object();
}
inline void write_json(JsonWriter& w, const Status& s) {
  w.begin_object()
      .field("hash", s.Hash)
      .field("name", s.Name)
      .field("down_mbit", s.DownMbit)
      .field("peers", s.Peers)
      .field("streams", s.Streams)
      .end_object();
}
inline void write_json(JsonWriter& w, const PreloadStatus& p) {
  w.begin_object().field("done", p.Done).field("total", p.Total).field("ready", p.Ready).field("peers", p.Peers);
  if (!p.Error.empty()) w.field("error", p.Error);
  w.end_object();
}

}  // namespace lanto::engine

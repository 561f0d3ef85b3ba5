// The local swarm (tools/swarm/swarm.py) for tests: opentracker on 127.0.0.1
// and seeders on addresses of their own (127.0.0.2 …) serving generated
// fixtures, stopped when the object goes. Torrents are hybrid with pad files
// unless LANTO_SWARM_KIND=v1 asks for v1-only ones.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lanto::testkit {

struct SwarmFile {
  std::string path;  // inside the torrent, with the torrent's name
  int64_t size = 0;
  std::string source;  // the file on disk
};

struct SwarmFixture {
  std::string hash, name, magnet;
  int64_t piece_length = 0;
  std::vector<SwarmFile> files;
  std::string torrent;  // a .torrent file of it that names the swarm's tracker
  std::string kind;     // "hybrid" (v1+v2, with pad files) or "v1"
  int pad_files = 0;    // pad files between its files (not in `files`)
};

class Swarm {
 public:
  // fixtures: comma-separated names (video, series, preload, big256, big2g).
  // upload_kib caps each libtorrent seeder (0: no cap).
  explicit Swarm(const std::string& fixtures, bool transmission = false,
                 bool transmission_only = false, int upload_kib = 0);
  ~Swarm();
  bool ok() const { return ok_; }
  const SwarmFixture& operator[](const std::string& name) const { return fixtures_.at(name); }
  const std::string& tracker() const { return tracker_; }
  // "drop N" stops the N-th libtorrent seeder (its connections close),
  // "restart N" brings it back on the same address and port.
  bool command(const std::string& line);

 private:
  bool ok_ = false;
  int pid_ = -1;
  int stdin_fd_ = -1;
  std::string dir_;
  std::string tracker_;
  std::map<std::string, SwarmFixture> fixtures_;
};

// SHA-256 of a file on disk, hex.
std::string sha256_file(const std::string& path);
std::string sha256_hex(const std::string& data);

}  // namespace lanto::testkit

// config.toml: every setting of the program, read over built-in defaults,
// created when missing and migrated from older layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace lanto::config {

struct Trackers {
  bool rutor = true;
  bool nnm = true;
  bool operator==(const Trackers&) const = default;
};

// The file layout this build writes; older files are migrated on load.
inline constexpr int64_t kVersion = 2;

struct Config {
  std::string listen = "0.0.0.0:9200";
  int64_t cache_mb = 1024;
  int64_t readahead_mb = 256;
  int64_t upload_kib = 100;
  int64_t idle_drop_secs = 300;
  std::vector<std::string> extra_trackers;
  std::string update_url;
  std::string player = "auto";  // "auto" (mpv, else VLC), "mpv" or "vlc"
  // Empty, or the proxy every outgoing HTTP request of the service goes through.
  std::string proxy;
  // BitTorrent's own connections through the same SOCKS5 proxy too.
  bool peer_proxy = false;
  std::string rutor_url = "https://rutor.info";  // the trackers' bases (mirrors)
  std::string nnm_url = "https://nnmclub.to";
  int64_t version = kVersion;
  Trackers trackers;
  bool operator==(const Config&) const = default;
};

// The eight announce URLs added to every torrent unless the file says otherwise.
const std::vector<std::string>& default_announce_urls();
// The download site's host (catalog deltas, releases), fixed at build time.
const char* download_host();

// The built-in defaults (the current version).
Config defaults();

// The configuration folder: <user config dir>/lanto, or "lanto" under the
// working directory when the user's folder cannot be determined. Creates nothing.
std::string dir();

// Reads dir()/config.toml over the defaults; creates it when missing and
// rewrites files of older layouts.
Result<Config> load();
// Reads `path` the same way (what load() does with dir()/config.toml).
Result<Config> load_from(const std::string& path);

// Writes the record to `path` atomically, keeping the keys and tables of the
// file there that this build does not know. The file is readable by its owner
// only while it holds a proxy password.
Outcome save(const std::string& path, const Config& c);
// dir()/config.toml.
std::string file_path();

// config.toml as it is now over the defaults; the defaults alone when the
// file is missing or unreadable. Reads only: creates and migrates nothing.
Config peek();
// peek()'s proxy: the one the window's update checks take.
inline std::string proxy_setting() {
  return peek().proxy;
}

// Values whose form is wrong: "<key>: <reason>" of the first one.
Outcome check(const Config& c);

// What the machine allows for the values a viewer sets.
struct Limits {
  int64_t ram_mb = 0;         // the machine's memory
  int64_t cache_mb_min = 64;  // memory for video
  int64_t cache_mb_max = 0;   // three quarters of the memory
  int64_t upload_kib_max = 1'000'000;
  static Limits of_machine();
};
// check(), then the ranges of the values a viewer sets.
Outcome check_for_saving(const Config& c, const Limits& limits);

// The port of `listen`, or 0 when it has none.
int listen_port(const std::string& listen);
// Whether `listen` lets other devices in (not a loopback address).
bool listens_to_network(const std::string& listen);

// The file's text as the program writes it.
std::string format(const Config& c);
// Parses a file's text over the given record.
Outcome parse_over(const std::string& text, const std::string& source, Config& c);

}  // namespace lanto::config

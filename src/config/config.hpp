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

struct Config {
  std::string listen = "0.0.0.0:9200";
  int64_t cache_mb = 1024;
  int64_t readahead_mb = 256;
  int64_t upload_kib = 100;
  int64_t idle_drop_secs = 300;
  std::vector<std::string> extra_trackers;
  std::string update_url;
  int64_t version = 1;
  Trackers trackers;
  bool operator==(const Config&) const = default;
};

// The eight announce URLs added to every torrent unless the file says otherwise.
const std::vector<std::string>& default_announce_urls();
// The download site's host (catalog deltas, releases), fixed at build time.
const char* download_host();

// The built-in defaults (Version 1).
Config defaults();

// The configuration folder: <user config dir>/lanto, or "lanto" under the
// working directory when the user's folder cannot be determined. Creates nothing.
std::string dir();

// Reads dir()/config.toml over the defaults; creates it when missing and
// rewrites files of older layouts.
Result<Config> load();

// The file's text as the program writes it.
std::string format(const Config& c);
// Parses a file's text over the given record.
Outcome parse_over(const std::string& text, const std::string& source, Config& c);

}  // namespace lanto::config

#include "config/config.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/paths.hpp"

#ifndef LANTO_DOWNLOAD_HOST
#define LANTO_DOWNLOAD_HOST "dl.lanto.app"
#endif

namespace lanto::config {

const std::vector<std::string>& default_announce_urls() {
  static const std::vector<std::string> kUrls = {
      "http://retracker.local/announce",
      "http://bt.t-ru.org/ann?magnet",
      "udp://opentor.org:2710",
      "udp://tracker.opentrackr.org:1337/announce",
      "udp://exodus.desync.com:6969/announce",
      "udp://tracker.torrent.eu.org:6969/announce",
      "http://tracker.nnmclub.to:6961/announce",
      "http://bt.t-ru.org/announce",
  };
  return kUrls;
}

const char* download_host() {
  return LANTO_DOWNLOAD_HOST;
}

Config defaults() {
  Config c;
  c.extra_trackers = default_announce_urls();
  c.update_url = std::string("https://") + LANTO_DOWNLOAD_HOST + "/catalog";
  return c;
}

std::string dir() {
  auto base = paths::user_config_dir();
  if (!base) return "lanto";
  return paths::join(*base, "lanto");
}

namespace {

std::string toml_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string format(const Config& c) {
  std::string out;
  out += "listen = " + toml_string(c.listen) + "\n";
  out += fmt::format("cache_mb = {}\n", c.cache_mb);
  out += fmt::format("readahead_mb = {}\n", c.readahead_mb);
  out += fmt::format("upload_kib = {}\n", c.upload_kib);
  out += fmt::format("idle_drop_secs = {}\n", c.idle_drop_secs);
  out += "extra_trackers = [";
  for (size_t i = 0; i < c.extra_trackers.size(); ++i) {
    if (i) out += ", ";
    out += toml_string(c.extra_trackers[i]);
  }
  out += "]\n";
  out += "update_url = " + toml_string(c.update_url) + "\n";
  out += fmt::format("config_version = {}\n", c.version);
  out += "\n[trackers]\n";
  out += fmt::format("  rutor = {}\n", c.trackers.rutor);
  out += fmt::format("  nnm = {}\n", c.trackers.nnm);
  return out;
}

Result<Config> load() {
  Config c = defaults();
  c.version = 0;
  std::string folder = dir();
  std::string path = paths::join(folder, "config.toml");

  auto text = files::read(path);
  if (!text) {
    if (!text.error().is(Kind::not_found)) return fail(text.error());
    auto made = paths::make_dirs(folder, 0755);
    if (!made) return fail(made.error());
    c.version = 1;
    auto wrote = files::write(path, format(c), 0666);
    if (!wrote) return fail(wrote.error());
    return c;
  }
  auto parsed = parse_over(*text, path, c);
  if (!parsed) return fail(parsed.error());

  if (c.version <= 0) {
    // Files of older versions listened on loopback only by default.
    if (c.listen == "127.0.0.1:9200") c.listen = "0.0.0.0:9200";
    c.version = 1;
    (void)files::write(path, format(c), 0666);  // tried again at the next start when it fails
  }
  return c;
}

}  // namespace lanto::config

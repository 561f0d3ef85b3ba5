#include "config/config.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/paths.hpp"

#ifndef LANTO_DOWNLOAD_HOST
#define LANTO_DOWNLOAD_HOST "dl.lanto.app"
#endif

namespace lanto::config {

const std::vector<std::string>& default_announce_urls() {
  static const std::vector<std::string> urls = {
      "http://retracker.local/announce",
      "http://bt.t-ru.org/ann?magnet",
      "udp://opentor.org:2710",
      "udp://tracker.opentrackr.org:1337/announce",
      "udp://exodus.desync.com:6969/announce",
      "udp://tracker.torrent.eu.org:6969/announce",
      "http://tracker.nnmclub.to:6961/announce",
      "http://bt.t-ru.org/announce",
  };
  return urls;
}

const char* download_host() {
  return LANTO_DOWNLOAD_HOST;
}

Config defaults() {
  Config c;
  c.ExtraTrackers = default_announce_urls();
  c.UpdateURL = std::string("https://") + LANTO_DOWNLOAD_HOST + "/catalog";
  return c;
}

std::string Dir() {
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
  out += "listen = " + toml_string(c.Listen) + "\n";
  out += fmt::format("cache_mb = {}\n", c.CacheMB);
  out += fmt::format("readahead_mb = {}\n", c.ReadaheadMB);
  out += fmt::format("upload_kib = {}\n", c.UploadKiB);
  out += fmt::format("idle_drop_secs = {}\n", c.IdleDropSecs);
  out += "extra_trackers = [";
  for (size_t i = 0; i < c.ExtraTrackers.size(); ++i) {
    if (i) out += ", ";
    out += toml_string(c.ExtraTrackers[i]);
  }
  out += "]\n";
  out += "update_url = " + toml_string(c.UpdateURL) + "\n";
  out += fmt::format("config_version = {}\n", c.Version);
  out += "\n[trackers]\n";
  out += fmt::format("  rutor = {}\n", c.trackers.Rutor);
  out += fmt::format("  nnm = {}\n", c.trackers.NNM);
  return out;
}

Result<Config> Load() {
  Config c = defaults();
  c.Version = 0;
  std::string dir = Dir();
  std::string path = paths::join(dir, "config.toml");

  auto text = files::read(path);
  if (!text) {
    if (!text.error().is(Kind::not_found)) return fail(text.error());
    auto made = paths::make_dirs(dir, 0755);
    if (!made) return fail(made.error());
    c.Version = 1;
    auto wrote = files::write(path, format(c), 0666);
    if (!wrote) return fail(wrote.error());
    return c;
  }
  auto parsed = parse_over(*text, path, c);
  if (!parsed) return fail(parsed.error());

  if (c.Version <= 0) {
    // Files of older versions listened on loopback only by default.
    if (c.Listen == "127.0.0.1:9200") c.Listen = "0.0.0.0:9200";
    c.Version = 1;
    (void)files::write(path, format(c), 0666);  // tried again at the next start when it fails
  }
  return c;
}

}  // namespace lanto::config

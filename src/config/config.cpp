#include "config/config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/proxy_url.hpp"
#include "config/extra.hpp"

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
  return format(c, Extra{});
}

std::string format(const Config& c, const Extra& extra) {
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
  out += "# The player: \"auto\" (mpv, else VLC), \"mpv\" or \"vlc\".\n";
  out += "player = " + toml_string(c.player) + "\n";
  out +=
      "# Empty, or http://, https://, socks5:// or socks5h:// host:port, with user:password@\n"
      "# when the proxy asks for them: tracker pages, images, catalog and program updates.\n";
  out += "proxy = " + toml_string(c.proxy) + "\n";
  out +=
      "# true: BitTorrent's own peer and tracker connections go through the socks5 proxy\n"
      "# too, host names resolved by the proxy. No peer can then connect to lanto, so\n"
      "# fewer peers are found and videos start slower.\n";
  out += fmt::format("peer_proxy = {}\n", c.peer_proxy);
  out += "# The trackers' addresses: a mirror's where the usual one is blocked.\n";
  out += "rutor_url = " + toml_string(c.rutor_url) + "\n";
  out += "nnm_url = " + toml_string(c.nnm_url) + "\n";
  out += fmt::format("config_version = {}\n", c.version);
  out += extra.top;
  out += "\n[trackers]\n";
  out += fmt::format("  rutor = {}\n", c.trackers.rutor);
  out += fmt::format("  nnm = {}\n", c.trackers.nnm);
  out += extra.trackers;
  return out;
}

std::string file_path() {
  return paths::join(dir(), "config.toml");
}

Outcome save(const std::string& path, const Config& c) {
  Extra extra;
  if (auto old = files::read(path)) extra = unknown_entries(*old);
  bool secret = false;
  if (auto p = parse_proxy_url(c.proxy)) secret = !p->password.empty();
  return files::replace(path, format(c, extra), secret ? 0600 : 0644);
}

Config peek() {
  auto text = files::read(file_path());
  Config c = defaults();
  if (!text || !parse_over(*text, file_path(), c)) return defaults();
  return c;
}

namespace {

// A file that holds a proxy's password is its owner's alone, whoever wrote
// it (an editor keeps the mode the file had).
void keep_secret(const std::string& path, const Config& c) {
  auto p = parse_proxy_url(c.proxy);
  if (!p || p->password.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 0077) == 0) return;
  if (::chmod(path.c_str(), 0600) != 0)
    log::warn("config.toml holds a password and others can read it",
              {{"path", path}, {"err", std::strerror(errno)}});
}

}  // namespace

Result<Config> load() {
  return load_from(file_path());
}

Result<Config> load_from(const std::string& path) {
  Config c = defaults();
  c.version = 0;
  std::string folder = std::filesystem::path(path).parent_path().string();

  auto text = files::read(path);
  if (!text) {
    if (!text.error().is(Kind::not_found)) return fail(text.error());
    auto made = paths::make_dirs(folder, 0755);
    if (!made) return fail(made.error());
    c.version = kVersion;
    auto wrote = save(path, c);
    if (!wrote) return fail(wrote.error());
    return c;
  }
  auto parsed = parse_over(*text, path, c);
  if (!parsed) return fail(parsed.error());
  if (auto ok = check(c); !ok) return fail(wrap(path, ok.error()));
  keep_secret(path, c);

  if (c.version < kVersion) {
    // Files of the first layout listened on loopback only by default.
    if (c.version <= 0 && c.listen == "127.0.0.1:9200") c.listen = "0.0.0.0:9200";
    c.version = kVersion;
    (void)save(path, c);  // tried again at the next start when it fails
  }
  return c;
}

}  // namespace lanto::config

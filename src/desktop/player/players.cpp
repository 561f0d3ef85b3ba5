#include "desktop/player/players.hpp"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/voice.hpp"

namespace lanto::desktop {

namespace {

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name through the search path; a path as it is.
std::string resolve(const std::string& where, const std::string& search_path) {
  if (where.find('/') != std::string::npos) return executable_file(where) ? where : "";
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string path = dir;
    path.append("/").append(where);
    if (executable_file(path)) return path;
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string find_on_path(const std::string& name, const std::string& search_path) {
  return resolve(name, search_path);
}

std::vector<PlayerCandidate> player_order(const std::string& player,
                                          std::vector<PlayerCandidate> all) {
  PlayerKind first = player == "vlc" ? PlayerKind::vlc : PlayerKind::mpv;
  std::stable_partition(all.begin(), all.end(),
                        [first](const PlayerCandidate& c) { return c.kind == first; });
  return all;
}

std::vector<PlayerCandidate> default_player_candidates() {
  return {
      {PlayerKind::mpv, "mpv"},
      {PlayerKind::mpv, "/usr/bin/mpv"},
      {PlayerKind::mpv, "/usr/local/bin/mpv"},
      {PlayerKind::mpv, "/var/lib/flatpak/exports/bin/io.mpv.Mpv"},
      {PlayerKind::vlc, "vlc"},
      {PlayerKind::vlc, "/usr/bin/vlc"},
  };
}

Result<Player> find_player(const std::vector<PlayerCandidate>& candidates,
                           const std::string& search_path) {
  for (const PlayerCandidate& c : candidates) {
    std::string path = resolve(c.where, search_path);
    if (path.empty()) continue;
    return Player{c.kind, c.kind == PlayerKind::mpv ? "mpv" : "VLC", path};
  }
  return fail(kNoPlayerText, Kind::not_found);
}

std::vector<std::string> mpv_args(const MpvRun& run) {
  // "--watch-later-directory": the name every mpv knows (0.35 refuses the
  // shorter "--watch-later-dir" that later versions added).
  std::vector<std::string> args = {
      "--save-position-on-quit",    "--watch-later-directory=" + run.watch_later_dir,
      "--resume-playback=no",       "--playlist-start=0",
      "--hwdec=auto-safe",          "--cache=yes",
      "--demuxer-max-bytes=256MiB", "--msg-level=all=error"};
  if (!run.ipc_path.empty()) args.push_back("--input-ipc-server=" + run.ipc_path);
  for (const PlayEntry& e : run.entries) {
    args.push_back("--{");
    args.push_back("--force-media-title=" + e.title);
    if (e.aid > 0) args.push_back("--aid=" + std::to_string(e.aid));
    if (e.start > 0) args.push_back(fmt::format("--start={:.3f}", e.start));
    args.push_back(e.url);
    args.push_back("--}");
  }
  return args;
}

std::vector<std::string> vlc_args(const std::vector<PlayEntry>& entries) {
  std::vector<std::string> args;
  if (!entries.empty()) args.push_back("--meta-title=" + entries.front().title);
  args.push_back("--play-and-exit");
  for (const PlayEntry& e : entries) args.push_back(e.url);
  return args;
}

bool quit_at_once(PlayerKind kind, const std::string& exit_error) {
  return kind == PlayerKind::mpv || !exit_error.empty();
}

std::string quit_message(const std::string& err_output, const std::string& exit_error) {
  std::string m(text::trim(err_output));
  if (m.empty()) m = exit_error;
  if (m.empty()) m = "плеер закрылся сразу после запуска";
  return text::shorten(m, 2000);
}

std::string stream_url(const std::string& base, const InfoHash& hash, int file) {
  return base + "/stream/" + hash.hex() + "/" + std::to_string(file);
}

int track_for(const std::vector<Track>& tracks, const std::string& voice) {
  for (const Track& t : tracks)
    if (voice::matches(t.name, voice)) return t.number;
  return 0;
}

}  // namespace lanto::desktop

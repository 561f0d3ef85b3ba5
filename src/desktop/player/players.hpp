// The outside players the window starts on a stream: which one, and with
// which arguments.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The text of the error when no player is installed.
inline constexpr const char* kNoPlayerText =
    "Не найден видеоплеер. Установите mpv: sudo pacman -S mpv, sudo apt install mpv или sudo "
    "dnf install mpv";

enum class PlayerKind { mpv, vlc };

struct Player {
  PlayerKind kind = PlayerKind::mpv;
  std::string name;  // "mpv" or "VLC"
  std::string path;
};

// A place a player may be: a bare name is looked up in the search path, a
// path must name an executable file.
struct PlayerCandidate {
  PlayerKind kind;
  std::string where;
};
// mpv, /usr/bin/mpv, /usr/local/bin/mpv, mpv's flatpak, vlc, /usr/bin/vlc.
std::vector<PlayerCandidate> default_player_candidates();

// The candidates of the settings' player ("mpv", "vlc") first, the others
// after, so that Watch still plays when that one is missing; "auto" puts
// mpv first. The order within each player is kept.
std::vector<PlayerCandidate> player_order(const std::string& player,
                                          std::vector<PlayerCandidate> all);

// A program's path through the search path ("" when it is not there).
std::string find_on_path(const std::string& name, const std::string& search_path);

// The first candidate found; the error kNoPlayerText (Kind::not_found)
// when none is. search_path: the PATH value.
Result<Player> find_player(const std::vector<PlayerCandidate>& candidates,
                           const std::string& search_path);

// One file of a player's playlist.
struct PlayEntry {
  std::string title;  // the window title while it plays
  std::string url;
  int aid = 0;       // the audio track to play, 0: the file's own choice
  double start = 0;  // seconds to start at
};

struct MpvRun {
  std::vector<PlayEntry> entries;  // played in order
  std::string watch_later_dir;     // mpv's resume files, the fallback for the position
  std::string ipc_path;            // the JSON IPC socket, "" for none
};

// mpv's arguments: each entry with its own options. The start comes from
// the service, so mpv's own resume files are written but not read.
std::vector<std::string> mpv_args(const MpvRun& run);
// VLC's: the list in order, under the first entry's title.
std::vector<std::string> vlc_args(const std::vector<PlayEntry>& entries);

// A player must run this long to count as started.
inline constexpr std::chrono::seconds kStartedAfter{3};

// Whether a player that exited before kStartedAfter failed: mpv always
// did, VLC only with an error (it exits at once by itself on some desktops
// after handing the stream to a running VLC).
bool quit_at_once(PlayerKind kind, const std::string& exit_error);
// What to log for it: its standard error trimmed, else the exit error,
// else "плеер закрылся сразу после запуска"; cut to 2,000 characters.
std::string quit_message(const std::string& err_output, const std::string& exit_error);

// "<base>/stream/<hash>/<file>".
std::string stream_url(const std::string& base, const InfoHash& hash, int file);

// The number of the first track whose name matches the voice, or 0.
int track_for(const std::vector<Track>& tracks, const std::string& voice);

}  // namespace lanto::desktop

// mpv's resume files: where mpv writes them for our streams, and what the
// window reads back (the position and the audio track).
#pragma once

#include <string>

namespace lanto::desktop {

struct WatchLater {
  int aid = 0;         // the audio track mpv played last, 0 when unsaid
  bool found = false;  // whether mpv left a file for the stream
  double start = 0;    // the position in seconds
};

// "watch_later" in the program's configuration folder.
std::string watch_later_dir();
// The file's name for a stream: the upper-case MD5 hex of the exact URL.
std::string watch_later_name(const std::string& url);
// Reads "start" and "aid"; other lines are ignored, unreadable values are 0.
WatchLater read_watch_later(const std::string& dir, const std::string& url);

}  // namespace lanto::desktop

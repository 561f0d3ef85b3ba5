// mpv followed live for one run: connects to its IPC socket, feeds a
// MpvFollow until mpv goes, and gets the next entries ready on a thread of
// its own (their head and tail preloaded, their tracks read).
#pragma once

#include <string>
#include <vector>

#include "desktop/api/client.hpp"
#include "desktop/player/mpv_follow.hpp"

namespace lanto::desktop {

struct LiveResult {
  bool followed = false;  // the socket answered; else nothing was saved
  int entry = 0;          // the entry playing last
  int aid = 0;            // its audio track when mpv went
};

// Blocks until mpv closes its socket. The first entry's track is on mpv's
// command line; the others' tracks are read when they are got ready. Saves
// go to a client of its own on `base`, so the window's may be stopped.
LiveResult follow_mpv(const std::string& socket_path, const std::string& base,
                      const PlayTarget& target);

}  // namespace lanto::desktop

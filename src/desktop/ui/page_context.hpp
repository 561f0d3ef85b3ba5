// What a page needs of the window, rather than the whole App: the service,
// the posters, the frame, what a card tap opens, and Watch.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/task_group.hpp"
#include "desktop/api/client.hpp"
#include "desktop/player/players.hpp"
#include "desktop/ui/cards.hpp"

namespace lanto::desktop {

class Pictures;
class Shell;

// The window's Watch sessions: each one's context ends with the window, and
// each runs on a thread of group(), which the window waits for as it goes.
class Watches {
 public:
  Watches() = default;
  Watches(const Watches&) = delete;
  // Ends the sessions that have not started a player and waits for all.
  ~Watches() { end(); }

  // Where players are looked for, in order (mpv first, then VLC).
  std::vector<PlayerCandidate> player_candidates = default_player_candidates();

  Context context() const { return life_.with_cancel(); }
  TaskGroup& group() { return group_; }
  // Counted on the UI thread, from the start to the handled end.
  void begin() { ++running_; }
  void done() { --running_; }
  int running() const { return running_; }
  // A playing session still waits for its player and saves the position.
  void end() {
    life_.cancel();
    group_.wait();
  }

 private:
  Context life_ = Context::background().with_cancel();
  int running_ = 0;
  TaskGroup group_;
};

struct PageContext {
  ApiClient& client;
  Pictures& pictures;
  Shell& shell;
  OpenTitle open;
  Watches& watches;
};

}  // namespace lanto::desktop

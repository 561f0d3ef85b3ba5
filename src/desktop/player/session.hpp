// One Watch, without widgets: the service preloads the file's head and tail,
// its audio tracks and length are read, the player is found and started on
// the stream and watched, and where it stopped is saved. Every wait ends with
// the session's Context; each state goes to a plain callback, which the
// window's dialog only shows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "desktop/api/client.hpp"
#include "desktop/player/players.hpp"
#include "desktop/player/remember.hpp"

namespace lanto::desktop {

enum class PlayStep {
  searching,  // the preload asks the swarm; no bytes yet
  loading,    // the head and tail are coming: PlayState::preload says how far
  switching,  // the release did not answer: the next of the same choice is asked for
  opening,    // tracks and length read, the player looked for and started
  starting,   // the player runs, not yet for PlayerSetup::started_after
  playing,    // the player plays; the session waits for it to close
  ended,      // PlayState::end says how
};

enum class PlayEnd {
  closed,          // the player played and was closed; its position is saved
  cancelled,       // the context ended before the player was started
  preload_failed,  // PlayState::error says why
  no_player,       // none of the candidates is installed (kNoPlayerText)
  not_opened,      // the player could not be started
  quit_at_once,    // the player failed on the stream before started_after
  handed_over,     // VLC left at once without an error: a running VLC plays it
};

struct PlayState {
  PlayStep step = PlayStep::searching;
  PreloadStatus preload;          // loading: how far
  PlayEnd end = PlayEnd::closed;  // ended: how
  std::optional<Error> error;     // preload_failed, no_player, not_opened: why
  std::string player;             // from opening on: "mpv" or "VLC"
  int switched = 0;               // releases given up for not answering
};

// How many releases that do not answer are replaced, one after another.
inline constexpr int kMostSwitches = 3;

struct PlayerSetup {
  std::vector<PlayerCandidate> candidates = default_player_candidates();
  std::string search_path;         // the PATH value
  std::string watch_later_folder;  // where mpv writes its resume files
  std::string media_title;         // the player's window title
  // A player must run this long to count as started.
  std::chrono::milliseconds started_after = kStartedAfter;
};

using PlayReport = std::function<void(const PlayState&)>;

// Runs the whole Watch on the calling thread, reports every state, and
// returns the last one. The context ending before the player is started
// cancels: the preload is given up and no player starts. Once started, the
// player is the viewer's: the session waits for it whatever the context says,
// then saves the position (through a client of its own on the same service,
// since the window's may be stopped by then).
PlayState run_play_session(const Context& ctx, ApiClient& client, const PlayerSetup& setup,
                           PlayTarget target, const PlayReport& report);

}  // namespace lanto::desktop

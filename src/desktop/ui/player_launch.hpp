// Watch: the service preloads the file's head and tail while the dialog
// shows progress, then the player starts on the stream; a player that dies
// at once is told apart, and after mpv closes its position is saved.
#pragma once

#include <QPointer>

#include <functional>

#include "desktop/player/remember.hpp"
#include "desktop/ui/player_dialog.hpp"

namespace lanto::desktop {

class App;

// Preloads, reads the audio tracks, then plays. on_done runs on the UI
// thread after a player that ran past its first 3 seconds was closed.
void prepare(App& app, QPointer<PlayerDialog> dialog, const PlayTarget& target,
             std::function<void()> on_done);

// Finds and starts the player, and watches it.
void play(App& app, QPointer<PlayerDialog> dialog, const std::vector<Track>& tracks,
          const PlayTarget& target, std::function<void()> on_done);

}  // namespace lanto::desktop

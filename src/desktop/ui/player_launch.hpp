// Watch in the window: a play session runs on a thread the window owns while
// the dialog shows its states; the ends that need words become messages.
#pragma once

#include <QPointer>

#include <functional>

#include "desktop/player/remember.hpp"
#include "desktop/ui/page_context.hpp"
#include "desktop/ui/player_dialog.hpp"

namespace lanto::desktop {

// Starts the session. "Отмена" cancels it until the player is started.
// on_done runs on the UI thread after a player that played was closed.
void start_watch(const PageContext& pages, const QPointer<PlayerDialog>& dialog,
                 const PlayTarget& target, std::function<void()> on_done);

}  // namespace lanto::desktop

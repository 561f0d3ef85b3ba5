// The default role, `lanto` without a command: the tray daemon.
#pragma once

#include <string>

#include "base/error.hpp"
#include "desktop/daemon/daemon.hpp"

namespace lanto::desktop {

// Serves and shows the tray icon and the window; without a system tray it
// serves and opens the window, without a display it only serves.
Outcome run_tray(const std::string& base, const ServeFn& serve);

}  // namespace lanto::desktop

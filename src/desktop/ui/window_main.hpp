// The window process: `lanto ui <url>`.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::desktop {

// Opens the window on the service at `base` and runs until it is closed.
// Without a graphical session it fails at once, saying so. `daemon`: the
// tray daemon started it, so its exit stops the service.
Outcome run_window(const std::string& base, bool daemon);

}  // namespace lanto::desktop

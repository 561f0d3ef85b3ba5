// The window process: `lanto ui <url>`.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::desktop {

// Opens the window on the service at `base` and runs until it is closed.
// Without a graphical session it fails at once, saying so.
Outcome run_window(const std::string& base);

}  // namespace lanto::desktop

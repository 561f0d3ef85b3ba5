// The tray daemon: the service on a thread of its own, an icon in the tray,
// and the window as a second process.
#pragma once

#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "desktop/daemon/window_keeper.hpp"

namespace lanto::desktop {

// Serves until the service fails or `stop` ends; quit, when set, is what
// POST /api/quit calls. Returns the error that ended the service.
using ServeFn = std::function<Error(const Context& stop, std::function<void()> quit)>;

// The platform's tray icon. run() blocks until quit().
class Tray {
 public:
  struct Handlers {
    std::function<void()> ready;  // the icon is up (or there is none to put up)
    std::function<void()> show;   // the viewer asked for the window
  };
  virtual ~Tray() = default;
  virtual void run(const Handlers& handlers) = 0;
  // From any thread, any number of times; before run() too.
  virtual void quit() = 0;
};

struct DaemonParts {
  WindowLauncher launch = open_window;
  // Removes what an earlier update left behind.
  std::function<void()> cleanup;
  // How often and how far apart the service is asked before the first window.
  int ready_pings = 120;
  std::chrono::milliseconds ping_gap{250};
};

// Another instance answering at base gets a window of its own, awaited;
// otherwise this process serves, shows the tray and opens the window once the
// service answers. Returns the service's error when that ended the tray.
Outcome run_daemon(const std::string& base, const ServeFn& serve, Tray& tray,
                   DaemonParts parts = {});

}  // namespace lanto::desktop

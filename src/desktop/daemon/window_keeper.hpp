// The tray daemon's window: at most one `lanto ui <url>` process at a time,
// opened on request, killed when the daemon goes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.hpp"
#include "desktop/process/child.hpp"

namespace lanto::desktop {

// Starts the window process for a server base URL.
using WindowLauncher =
    std::function<Result<std::unique_ptr<ChildProcess>>(const std::string& base)>;

// This program's own executable with "ui" and the URL; it writes where the
// daemon writes.
Result<std::unique_ptr<ChildProcess>> open_window(const std::string& base);

class WindowKeeper {
 public:
  explicit WindowKeeper(std::string base, WindowLauncher launch = open_window);

  // Opens the window unless one runs (a running window is not raised). A
  // window that fails to start is logged; the next show tries again.
  void show();
  // Kills the running window, and opens none after this.
  void exit();

 private:
  std::string base_;
  WindowLauncher launch_;
  std::mutex mu_;
  std::unique_ptr<ChildProcess> window_;
  bool closed_ = false;
};

}  // namespace lanto::desktop

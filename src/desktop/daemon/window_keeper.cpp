#include "desktop/daemon/window_keeper.hpp"

#include "base/log.hpp"
#include "base/paths.hpp"
#include "cli/cli.hpp"

namespace lanto::desktop {

Result<std::unique_ptr<ChildProcess>> open_window(const std::string& base) {
  return ChildProcess::start(paths::own_executable(), {"ui", base, cli::kDaemonWindowFlag},
                             ChildProcess::Output::inherit);
}

WindowKeeper::WindowKeeper(std::string base, WindowLauncher launch)
    : base_(std::move(base)), launch_(std::move(launch)) {}

void WindowKeeper::show() {
  std::lock_guard g(mu_);
  if (closed_ || (window_ && !window_->exited())) return;
  auto started = launch_(base_);
  if (!started) {
    log::error("opening the window", {{"err", started.error()}});
    return;
  }
  // The old process has exited; its reaper is joined here.
  window_ = std::move(*started);
}

void WindowKeeper::exit() {
  std::lock_guard g(mu_);
  closed_ = true;
  if (window_) window_->kill();
}

}  // namespace lanto::desktop

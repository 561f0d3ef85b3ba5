#include "desktop/daemon/daemon.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/instance.hpp"
#include "base/log.hpp"

namespace lanto::desktop {

namespace {

// What the service thread hands to the failure watcher (one slot), and the
// way both reach the tray while it runs.
struct ServiceEnd {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<Error> err;  // set once the service has ended
  Tray* tray = nullptr;      // cleared when the tray has returned

  void quit_tray() {
    std::lock_guard g(mu);
    if (tray) tray->quit();
  }
};

Outcome window_of_running_instance(const std::string& base, const WindowLauncher& launch) {
  log::info("already running, opening its window");
  auto window = launch(base);
  if (!window) return fail(window.error());
  (*window)->wait();
  std::string why = (*window)->exit_error();
  if (!why.empty()) return fail("window: " + why);
  return {};
}

}  // namespace

Outcome run_daemon(const std::string& base, const ServeFn& serve, Tray& tray, DaemonParts parts) {
  if (parts.cleanup) parts.cleanup();
  if (instance::ping(base)) return window_of_running_instance(base, parts.launch);

  // The service and its failure watcher: a service that fails ends the
  // tray; a tray that ends stops the service. Both threads end with this call.
  ServiceEnd end;
  end.tray = &tray;
  Context stop = Context::background().with_cancel();
  std::jthread service([&end, &serve, stop] {
    Error e = serve(stop, [&end] { end.quit_tray(); });
    std::lock_guard g(end.mu);
    end.err = std::move(e);
    end.cv.notify_all();
  });
  std::jthread watcher([&end, stop](const std::stop_token& asked_to_end) {
    {
      std::unique_lock l(end.mu);
      if (!end.cv.wait(l, asked_to_end, [&] { return end.err.has_value(); }) || stop.done()) return;
      log::error("server", {{"err", end.err.value_or(Error())}});
    }
    end.quit_tray();
  });

  WindowKeeper window(base, parts.launch);
  std::mutex stop_mu;
  std::condition_variable_any stop_cv;
  bool stopping = false;
  std::jthread first_window;
  Tray::Handlers handlers;
  handlers.show = [&window] { window.show(); };
  handlers.ready = [&] {
    first_window = std::jthread([&] {
      for (int i = 0; i < parts.ready_pings && !instance::ping(base); ++i) {
        std::unique_lock l(stop_mu);
        if (stop_cv.wait_for(l, parts.ping_gap, [&] { return stopping; })) return;
      }
      // Opened even when the service never answered: the window says why.
      std::lock_guard l(stop_mu);
      if (!stopping) window.show();
    });
  };
  tray.run(handlers);

  {
    std::lock_guard l(stop_mu);
    stopping = true;
  }
  stop_cv.notify_all();
  if (first_window.joinable()) first_window.join();
  window.exit();
  {
    std::lock_guard g(end.mu);
    end.tray = nullptr;
    if (end.err) return fail(*end.err);  // the service failed: the tray ended for it
  }
  stop.cancel();
  service.join();
  return {};
}

}  // namespace lanto::desktop

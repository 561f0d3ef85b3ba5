#include "desktop/tray/tray_main.hpp"

#include <QApplication>

#include "base/instance.hpp"
#include "base/log.hpp"
#include "config/config.hpp"
#include "desktop/text/display.hpp"
#include "desktop/tray/qt_tray.hpp"
#include "desktop/ui/icons.hpp"
#include "update/install.hpp"

namespace lanto::desktop {

namespace {

void remove_update_leftovers() {
  if (auto dir = update::install_dir()) update::cleanup(*dir);
}

}  // namespace

Outcome run_tray(const std::string& base, const ServeFn& serve) {
  // Qt ends the process when its display does not answer: ask first.
  if (std::string why = missing_display(); !why.empty()) {
    remove_update_leftovers();
    log::warn("no display: the window is not opened, the service runs alone", {{"why", why}});
    return fail(serve(Context::background(), nullptr));
  }
  static int argc = 1;
  static char name[] = "lanto";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName("lanto");
  QApplication::setQuitOnLastWindowClosed(false);  // the tray's menu is no window to live for
  QApplication::setWindowIcon(app_icon());
  QtTray tray;
  DaemonParts parts;
  parts.cleanup = remove_update_leftovers;
  // A restart from the settings may have moved the service to the port
  // config.toml names now; a port saved but not yet taken does not answer.
  parts.launch = [](const std::string& base) {
    int port = config::listen_port(config::peek().listen);
    std::string now = "http://127.0.0.1:" + std::to_string(port);
    return open_window(port > 0 && now != base && instance::ping(now) ? now : base);
  };
  return run_daemon(base, serve, tray, parts);
}

}  // namespace lanto::desktop

#include "desktop/ui/window_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/version.hpp"
#include "desktop/text/display.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

int term_pipe[2] = {-1, -1};

void on_term(int) {
  char c = 1;
  (void)!::write(term_pipe[1], &c, 1);
}

// A session that ends sends SIGTERM: the window then closes as by its close
// box. Caught from the start; a signal that comes before the application
// waits in the pipe.
void catch_term() {
  if (::pipe2(term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_term;
  ::sigaction(SIGTERM, &sa, nullptr);
}

void quit_on_term(QObject* owner) {
  if (term_pipe[0] < 0) return;
  auto* n = new QSocketNotifier(term_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(n, &QSocketNotifier::activated, [] {
    log::info("window closed by SIGTERM");
    QApplication::quit();
  });
}

}  // namespace

Outcome run_window(const std::string& base, bool daemon) {
  catch_term();
  // Qt ends the process when its display does not answer: say why first.
  if (std::string why = missing_display(); !why.empty()) return fail(why);
  constexpr int64_t kLogLimit = 4 << 20;  // a larger log is emptied first
  std::string log_path = paths::join(paths::program_config_dir(), "window.log");
  if (auto logged = log::log_to_file(log_path, kLogLimit); !logged)
    log::warn("window log not opened", {{"err", logged.error()}});
  static int argc = 1;
  static char name[] = "lanto";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName("lanto");
  QGuiApplication::setDesktopFileName("com.quarni.lanto");
  QApplication::setWindowIcon(app_icon());
  apply_theme(app);
  if (!install_qt_russian(app))
    log::warn("qt's russian texts not found", {{"package", "qt6-translations-l10n"}});
  quit_on_term(&app);
  load_icon_font();

  App window(base, ApiTiming{}, shipped_updater(kVersion, nullptr));
  window.set_daemon_window(daemon, QSystemTrayIcon::isSystemTrayAvailable());
  window.shell().setWindowTitle("lanto");
  window.shell().resize(1200, 800);
  window.start();
  window.shell().show();
  window.updates().check_updates();
  log::info("window opened", {{"server", base}});
  QApplication::exec();
  return {};
}

}  // namespace lanto::desktop

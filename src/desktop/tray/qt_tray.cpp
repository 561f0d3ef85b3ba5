#include "desktop/tray/qt_tray.hpp"

#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "base/log.hpp"
#include "desktop/ui/icons.hpp"

namespace lanto::desktop {

namespace {

QString u8(const char* s) {
  return QString::fromUtf8(s);
}

}  // namespace

void QtTray::run(const Handlers& handlers) {
  QSystemTrayIcon icon;
  QMenu menu;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    QAction* open = menu.addAction(u8("Открыть"));
    open->setToolTip(u8("Открыть окно"));
    menu.addSeparator();
    QAction* exit = menu.addAction(u8("Выход"));
    exit->setToolTip(u8("Остановить сервер и выйти"));
    menu.setToolTipsVisible(true);
    QObject::connect(open, &QAction::triggered, [&handlers] { handlers.show(); });
    QObject::connect(exit, &QAction::triggered, [this] { quit(); });
    icon.setIcon(app_icon());
    icon.setToolTip(u8("lanto — сервер для телевизора работает"));
    icon.setContextMenu(&menu);
    QObject::connect(&icon, &QSystemTrayIcon::activated, [&handlers](QSystemTrayIcon::ActivationReason why) {
      if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) handlers.show();
    });
    icon.show();
    log::info("tray icon shown");
  } else {
    log::warn("no system tray: the service keeps running when the window closes",
              {{"reopen", "lanto"}, {"stop", "the window's «Выход», or kill " + std::to_string(::getpid())}});
  }
  handlers.ready();
  if (!quitting_) QApplication::exec();
}

void QtTray::quit() {
  quitting_ = true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
}

}  // namespace lanto::desktop

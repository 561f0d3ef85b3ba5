#include "desktop/tray/qt_tray.hpp"

#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

#include "base/log.hpp"
#include "desktop/ui/icons.hpp"

namespace lanto::desktop {

namespace {

QString u8(const char* s) {
  return QString::fromUtf8(s);
}

}  // namespace

QMenu* tray_menu(const std::function<void()>& open, const std::function<void()>& exit) {
  auto* menu = new QMenu;
  QAction* open_item = menu->addAction(u8("Открыть"));
  open_item->setToolTip(u8("Открыть окно"));
  menu->addSeparator();
  QAction* exit_item = menu->addAction(u8("Выход"));
  exit_item->setToolTip(u8("Остановить сервер и выйти"));
  menu->setToolTipsVisible(true);
  QObject::connect(open_item, &QAction::triggered, open);
  QObject::connect(exit_item, &QAction::triggered, exit);
  return menu;
}

void QtTray::run(const Handlers& handlers) {
  QSystemTrayIcon icon;
  std::unique_ptr<QMenu> menu;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    menu.reset(tray_menu([&handlers] { handlers.show(); }, [this] { quit(); }));
    icon.setIcon(app_icon());
    icon.setToolTip(u8("lanto — сервер для телевизора работает"));
    icon.setContextMenu(menu.get());
    QObject::connect(&icon, &QSystemTrayIcon::activated,
                     [&handlers](QSystemTrayIcon::ActivationReason why) {
                       if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                         handlers.show();
                     });
    icon.show();
    log::info("tray icon shown");
  } else {
    log::warn("no system tray: the service keeps running when the window closes",
              {{"reopen", "lanto"},
               {"stop", "the window's «Выход», or kill " + std::to_string(::getpid())}});
  }
  handlers.ready();
  if (!quitting_) QApplication::exec();
}

void QtTray::quit() {
  quitting_ = true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
}

}  // namespace lanto::desktop

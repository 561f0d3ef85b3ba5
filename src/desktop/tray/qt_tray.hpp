// The tray icon through Qt: the program's logo, its tooltip and the menu
// "Открыть" / "Выход". Without a system tray it puts up nothing and only
// blocks until quit.
#pragma once

#include <atomic>
#include <functional>

class QMenu;

#include "desktop/daemon/daemon.hpp"

namespace lanto::desktop {

// The icon's menu: "Открыть", a separator, "Выход", with their tooltips.
QMenu* tray_menu(const std::function<void()>& open, const std::function<void()>& exit);

class QtTray : public Tray {
 public:
  // Needs the QApplication to exist.
  void run(const Handlers& handlers) override;
  void quit() override;

 private:
  std::atomic<bool> quitting_{false};
};

}  // namespace lanto::desktop

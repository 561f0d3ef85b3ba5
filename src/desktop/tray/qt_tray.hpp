// The tray icon through Qt: the program's logo, its tooltip and the menu
// "Открыть" / "Выход". Without a system tray it puts up nothing and only
// blocks until quit.
#pragma once

#include <atomic>

#include "desktop/daemon/daemon.hpp"

namespace lanto::desktop {

class QtTray : public Tray {
 public:
  // Needs the QApplication to exist.
  void run(const Handlers& handlers) override;
  void quit() override;

 private:
  std::atomic<bool> quitting_{false};
};

}  // namespace lanto::desktop

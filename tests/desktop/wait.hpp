// Runs the event loop until a condition holds or time is up.
#pragma once

#include <QApplication>
#include <QThread>

#include <chrono>

#include "desktop/ui/load.hpp"

namespace lanto::desktop {

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  QApplication::processEvents();
  return true;
}

// Waits until every call on the service has ended and its answer has been
// applied or dropped: a later look sees all that they did.
inline bool settle_calls(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (!service_calls().waitForDone(static_cast<int>(limit.count()))) return false;
  QApplication::processEvents();
  return true;
}

// Lets the loop run for a while (answers that should not come, timers).
inline void spin(std::chrono::milliseconds span) {
  wait_until([] { return false; }, span);
}

}  // namespace lanto::desktop

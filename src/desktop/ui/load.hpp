// A page's data fetched on a background thread and applied on the UI
// thread, unless the viewer has moved to another page meanwhile.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

#include "base/error.hpp"
#include "desktop/ui/shell.hpp"

namespace lanto::desktop {

// Runs `then` on the UI thread, in order, unless `guard` is gone by then.
// Queued to the application, which outlives every window. Callable from any
// thread: the guard is already a QPointer.
template <typename G>
void on_ui(const QPointer<G>& guard, std::function<void()> then) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guard, then = std::move(then)] {
        if (guard) then();
      },
      Qt::QueuedConnection);
}

// The threads that wait on the service for pages, genre lists, searches and
// saved choices. They sleep in their calls rather than compute, so there are
// more of them than cores, and none of Qt's shared pool is held.
inline QThreadPool& service_calls() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool(QCoreApplication::instance());
    p->setMaxThreadCount(16);
    return p;
  }();
  return *pool;
}

// Runs `fetch` on a thread of service_calls() (it never touches widgets), then `then` with
// its answer on the UI thread, unless `guard` is gone by then. Called on the
// UI thread.
template <typename T>
void in_background(QObject* guard, std::function<T()> fetch, std::function<void(T)> then) {
  service_calls().start(
      [alive = QPointer<QObject>(guard), fetch = std::move(fetch), then = std::move(then)] {
        auto answer = std::make_shared<T>(fetch());
        on_ui(alive, [answer, then] { then(std::move(*answer)); });
      });
}

// `ended`, when given, runs on the UI thread once the fetch is over, whether
// its result is then applied, dropped or shown as an error.
template <typename T>
void load(Shell& ui, const QString& busy, std::function<Result<T>()> fetch,
          std::function<void(T)> apply, std::function<void()> ended = {}) {
  if (!busy.isEmpty()) ui.set_busy(busy);
  const int gen = ui.gen();
  QPointer<Shell> target(&ui);
  // Guarded by the application: `ended` runs even when the window is gone.
  in_background<Result<T>>(
      QCoreApplication::instance(), std::move(fetch),
      [target, busy, gen, apply = std::move(apply), ended = std::move(ended)](Result<T> result) {
        if (ended) ended();
        if (!target) return;
        if (!busy.isEmpty()) target->set_busy({});
        if (target->gen() != gen) return;  // another page is shown now
        if (!result) return target->fail(result.error());
        apply(std::move(*result));
      });
}

}  // namespace lanto::desktop

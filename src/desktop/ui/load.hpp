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

// `ended`, when given, runs on the UI thread once the fetch is over, whether
// its result is then applied, dropped or shown as an error.
template <typename T>
void load(Shell& ui, const QString& busy, std::function<Result<T>()> fetch,
          std::function<void(T)> apply, std::function<void()> ended = {}) {
  if (!busy.isEmpty()) ui.set_busy(busy);
  const int gen = ui.gen();
  QPointer<Shell> target(&ui);
  QThreadPool::globalInstance()->start([target, busy, gen, fetch = std::move(fetch),
                                        apply = std::move(apply),
                                        ended = std::move(ended)]() mutable {
    auto result = std::make_shared<Result<T>>(fetch());  // never touches widgets
    // Queued to the application, which outlives every window; the shell
    // itself is looked at on the UI thread only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, busy, gen, result, apply = std::move(apply), ended = std::move(ended)] {
          if (ended) ended();
          if (!target) return;
          if (!busy.isEmpty()) target->set_busy({});
          if (target->gen() != gen) return;  // another page is shown now
          if (!*result) return target->fail(result->error());
          apply(std::move(**result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace lanto::desktop

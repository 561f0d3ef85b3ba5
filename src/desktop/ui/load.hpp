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

template <typename T>
void load(Shell& ui, const QString& busy, std::function<Result<T>()> fetch,
          std::function<void(T)> apply) {
  if (!busy.isEmpty()) ui.set_busy(busy);
  const int gen = ui.gen();
  QPointer<Shell> target(&ui);
  QThreadPool::globalInstance()->start(
      [target, busy, gen, fetch = std::move(fetch), apply = std::move(apply)]() mutable {
        auto result = std::make_shared<Result<T>>(fetch());  // never touches widgets
        // Queued to the application, which outlives every window; the shell
        // itself is looked at on the UI thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, busy, gen, result, apply = std::move(apply)] {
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

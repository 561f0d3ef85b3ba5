/*
 * Runs a play session in the background and turns the states it reports into what the viewer sees.
 * start_watch() reads what it needs from the dialog on the UI thread, then spawns the session;
 * each report is carried back to the UI thread, where it updates the dialog. The ended state also
 * picks a message or a choice of ways on, refreshes the home section after a player was closed,
 * and closes the count opened with begin(). Choosing to try again starts the same path with a new
 * dialog.
 */
#include "desktop/ui/player_launch.hpp"

#include <cstdlib>

#include <QDialog>

#include "desktop/player/session.hpp"
#include "desktop/player/watch_later.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/shell.hpp"

namespace lanto::desktop {

namespace {

// Goes around reject() on purpose of effect: the cancelled flag stays unset and on_cancel does not
// run, so closing the dialog does not cancel a session that is playing.
void close_dialog(const QPointer<PlayerDialog>& d) {
  if (!d) return;
  d->hide();
  d->deleteLater();
}

// What the dialog shows for a step on the way.
void show_step(PlayerDialog& d, const PlayState& s) {
  // The dialog goes as soon as the player plays. The ended step closes it too, for sessions that
  // end before playing.
  switch (s.step) {
    case PlayStep::searching:
    case PlayStep::loading:
      return d.progress(s.preload);
    case PlayStep::switching:
      return d.show_switching();
    case PlayStep::opening:
    case PlayStep::starting:
      return d.set_status(QString::fromUtf8("Запускаем плеер…"), 1);
    case PlayStep::playing:
    case PlayStep::ended:
      return close_dialog(&d);
  }
}

// The message for an end that needs one.
void tell_end(Shell& shell, const PlayState& s) {
  const QString failed = QString::fromUtf8("Не получилось");
  switch (s.end) {
    case PlayEnd::preload_failed:
      // Reached only for a target without a title id; with one, start_watch() calls
      // offer_ways_on() instead.
      return shell.fail(s.error.value_or(Error("preload failed")));
    case PlayEnd::no_player:
      return shell.inform(QString::fromUtf8("Нужен видеоплеер"), QString::fromUtf8(kNoPlayerText));
    case PlayEnd::not_opened:
      return shell.inform(
          failed, QString::fromUtf8("Не получилось открыть плеер. Переустановите lanto с %1.")
                      .arg(QString::fromUtf8(LANTO_DOWNLOAD_HOST)));
    case PlayEnd::quit_at_once:
      return shell.inform(
          failed,
          QString::fromUtf8("Видео не запустилось. Попробуйте другую озвучку или качество."));
    case PlayEnd::closed:
    case PlayEnd::cancelled:
    case PlayEnd::handed_over:
      return;
  }
}

// A release that would not load: the message, and two ways on for a
// catalog title: its release list, or the same Watch again.
void offer_ways_on(const PageContext& pages, const PlayTarget& target, const QString& subtitle,
                   const Error& why, const std::function<void()>& on_done) {
  // Both choices run after this function has returned, so they hold copies of the target and the
  // rest, not references.
  auto choose = [pages, target] {
    search_trackers(pages, QString::fromStdString(display_name(target.title)), target.title);
  };
  // The failed session's dialog is already closed, so a new one is made. on_done is passed along,
  // and another failure leads back to these same choices.
  auto again = [pages, target, subtitle, on_done] {
    auto* dialog = new PlayerDialog(pages.pictures, target.title, subtitle, &pages.shell);
    dialog->open();
    start_watch(pages, dialog, target, on_done);
  };
  QDialog* d =
      pages.shell.ask(QString::fromUtf8("Не получилось"), QString::fromStdString(human(why)),
                      {{QString::fromUtf8("Выбрать раздачу"), choose},
                       {QString::fromUtf8("Повторить"), again},
                       {QString::fromUtf8("Закрыть"), {}}});
  d->setObjectName("ways_on");
}

}  // namespace

void start_watch(const PageContext& pages, const QPointer<PlayerDialog>& d,
                 const PlayTarget& target, std::function<void()> on_done) {
  // The viewer may have cancelled before this call and the dialog be gone; then no session starts
  // and on_done never runs.
  if (!d) return;
  d->set_status(QString::fromUtf8("Ищем источники…"), -1);
  Context ctx = pages.watches.context();
  d->on_cancel = [ctx] { ctx.cancel(); };
  // getenv() gives null when the variable is not set, and a string must not be built from null.
  const char* search_path = std::getenv("PATH");
  PlayerSetup setup{.candidates = pages.watches.player_candidates,
                    .search_path = search_path ? search_path : "",
                    .watch_later_folder = watch_later_dir(),
                    .media_title = d->media_title().toStdString()};
  QPointer<Shell> alive(&pages.shell);
  Watches& watches = pages.watches;
  QString subtitle = d->subtitle();
  // Matched by done() when the ended step is handled on the UI thread.
  watches.begin();
  watches.group().spawn([&watches, pages, alive, d, ctx, setup = std::move(setup), target, subtitle,
                         on_done = std::move(on_done)] {
    auto report = [&watches, pages, alive, d, target, subtitle, on_done](const PlayState& s) {
      // Reports come from the session's thread, while widgets may be touched only on the UI
      // thread. The state is copied because the reference may not last until the lambda runs.
      on_ui(alive, [&watches, pages, alive, d, s, target, subtitle, on_done] {
        // The dialog can be gone while the session still reports; the steps after this line must
        // run all the same.
        if (d) show_step(*d, s);
        if (s.step != PlayStep::ended) return;
        if (s.end == PlayEnd::preload_failed && !target.title.id.empty())
          offer_ways_on(pages, target, subtitle, s.error.value_or(Error("preload failed")),
                        on_done);
        else
          tell_end(*alive, s);
        // Other ends, such as a cancelled or handed over session, leave the home section as it is
        // and do not call on_done.
        if (s.end == PlayEnd::closed) {
          alive->forget_section(Section::home);  // the continue shelf has news
          if (on_done) on_done();
        }
        watches.done();
      });
    };
    run_play_session(ctx, pages.client, setup, target, report);
  });
}

}  // namespace lanto::desktop

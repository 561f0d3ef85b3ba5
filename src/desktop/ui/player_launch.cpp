#include "desktop/ui/player_launch.hpp"

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "desktop/player/players.hpp"
#include "desktop/player/poll.hpp"
#include "desktop/process/child.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/load.hpp"
#include "media/duration.hpp"

namespace lanto::desktop {

namespace {

using Clock = std::chrono::steady_clock;
// Matroska files name their length near the start; this much of the head
// (already preloaded, so it comes from memory) is read for it.
constexpr int64_t kLengthHead = 256 << 10;

// The file's length for the continue shelf's bar; 0 when the head does not
// tell it (not Matroska, or the service did not answer).
double file_length(ApiClient& client, const PlayTarget& target) {
  auto head = client.stream_head(target.hash, target.file, kLengthHead);
  return head ? media::duration_seconds(*head).value_or(0) : 0;
}

void close_dialog(const QPointer<PlayerDialog>& d) {
  if (!d) return;
  d->hide();
  d->deleteLater();
}

}  // namespace

void prepare(App& app, QPointer<PlayerDialog> d, const PlayTarget& target,
             std::function<void()> on_done) {
  if (!d) return;
  d->set_status(QString::fromUtf8("Ищем источники…"), -1);
  ApiClient& client = app.client();
  auto cancelled = d->cancelled();
  d->on_cancel = [&client, hash = target.hash, file = target.file] {
    QThreadPool::globalInstance()->start(
        [&client, hash, file] { client.cancel_preload(hash, file); });
  };
  QPointer<Shell> alive(&app.shell());
  QThreadPool::globalInstance()->start([&app, &client, alive, d, target, cancelled,
                                        on_done = std::move(on_done)]() mutable {
    auto status = client.preload(target.hash, target.file);
    for (int asked = 0; status && !status->ready && status->error.empty() && !*cancelled; ++asked) {
      on_ui(alive, [d, s = *status] {
        if (d) d->progress(s);
      });
      std::this_thread::sleep_for(preload_poll_wait(asked));
      status = client.preload_status(target.hash, target.file);
    }
    std::vector<Track> tracks;
    PlayTarget known = target;
    if (status && status->error.empty() && !*cancelled) {
      tracks = client.tracks(target.hash, target.file).value_or(std::vector<Track>{});
      // The service lists tracks of Matroska files only; others have no
      // length in their head to read.
      if (!tracks.empty()) known.duration = file_length(client, target);
    }
    on_ui(alive, [&app, d, target = std::move(known), cancelled, status, tracks, on_done] {
      if (*cancelled) return;  // nothing starts after "Отмена"
      if (!status || !status->error.empty()) {
        close_dialog(d);
        return app.shell().fail(status ? Error(status->error, status->kind) : status.error());
      }
      if (d) d->set_status(QString::fromUtf8("Запускаем плеер…"), 1);
      play(app, d, tracks, target, on_done);
    });
  });
}

void play(App& app, QPointer<PlayerDialog> d, const std::vector<Track>& tracks,
          const PlayTarget& target, std::function<void()> on_done) {
  Shell& shell = app.shell();
  const char* search_path = std::getenv("PATH");
  auto player = find_player(app.player_candidates, search_path ? search_path : "");
  if (!player) {
    close_dialog(d);
    return shell.inform(QString::fromUtf8("Нужен видеоплеер"),
                        QString::fromStdString(player.error().text()));
  }
  ApiClient& client = app.client();
  std::string url = stream_url(client.base(), target.hash, target.file);
  std::string title = d ? d->media_title().toStdString() : target.title.name;
  std::string folder = watch_later_dir();
  std::vector<std::string> args;
  if (player->kind == PlayerKind::mpv) {
    (void)paths::make_dirs(folder, 0700);
    args = mpv_args(title, url, folder, track_for(tracks, target.voice));
  } else {
    args = vlc_args(title, url);
  }
  auto started = ChildProcess::start(player->path, args);
  if (!started) {
    close_dialog(d);
    log::warn("player", {{"name", player->name}, {"err", started.error()}});
    return shell.inform(QString::fromUtf8("Не получилось"),
                        QString::fromUtf8("Не получилось открыть плеер. Переустановите lanto с %1.")
                            .arg(QString::fromUtf8(LANTO_DOWNLOAD_HOST)));
  }
  log::info("player started", {{"name", player->name}, {"url", url}});
  std::shared_ptr<ChildProcess> proc = std::move(*started);
  QPointer<Shell> alive(&shell);
  auto start = Clock::now();
  QThreadPool::globalInstance()->start([&app, base = client.base(), alive, d, proc,
                                        kind = player->kind, url, tracks, target, folder, start,
                                        on_done = std::move(on_done)] {
    if (proc->wait_for(kStartedAfter)) {
      std::string exit_error = proc->exit_error();
      bool failed = quit_at_once(kind, exit_error);
      if (failed)
        log::warn("player quit at once", {{"out", quit_message(proc->err_output(), exit_error)}});
      on_ui(alive, [&app, d, failed] {
        close_dialog(d);
        if (failed)
          app.shell().inform(
              QString::fromUtf8("Не получилось"),
              QString::fromUtf8("Видео не запустилось. Попробуйте другую озвучку или качество."));
      });
      return;
    }
    on_ui(alive, [d] { close_dialog(d); });
    proc->wait();
    auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    log::info("player closed", {{"ran_ms", static_cast<int64_t>(ran.count())}});
    if (kind == PlayerKind::mpv) {
      // A client of its own: closing the window stops the window's client
      // (and waits for this task), while the player plays on and its
      // position is still to be saved.
      ApiClient saver(base);
      remember(saver, url, tracks, ran, target, folder);
    }
    on_ui(alive, [&app, on_done] {
      app.shell().forget_section(0);  // the continue shelf has news
      if (on_done) on_done();
    });
  });
}

}  // namespace lanto::desktop

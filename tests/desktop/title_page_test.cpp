// The title page and Watch against the real service, with one title's
// watch routes canned (options, files, preload, tracks) and a stand-in
// player that records its arguments and writes a resume file as mpv does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "base/files.hpp"
#include "canned.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/player_dialog.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/title_page.hpp"
#include "wait.hpp"
#include "window_fixture.hpp"

namespace lanto::desktop {
namespace {

using std::chrono::milliseconds;
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Searches the whole widget tree but skips hidden dialogs, since a closed one may linger until Qt
// deletes it. The nullptr result serves both to poll for a dialog and to check that none is up.
QDialog* dialog_titled(QWidget* shell, const QString& title) {
  for (QDialog* d : shell->findChildren<QDialog*>())
    if (d->isVisible() && d->windowTitle() == title) return d;
  return nullptr;
}

// Matches a label's full text, not a part of it, and does not ask whether the label is visible.
bool shows(QWidget* w, const QString& text) {
  for (QLabel* l : w->findChildren<QLabel*>())
    if (l->text() == text) return true;
  return false;
}

// Each test opens a page with open() or ready_film(), fills canned_ with the answers it wants,
// then drives the real widgets. What the page sent is read back from canned_, and what the player
// was given from the args file.
class TitleWindow : public StagedWindow {
 protected:
  // The base class goes first because shared_stage is used right after it. The ids come from the
  // real catalog, once for the whole suite.
  static void SetUpTestSuite() {
    StagedWindow::SetUpTestSuite();
    ApiClient c(shared_stage->base());
    film_id = c.catalog_search("матрица").value().front().id;
    series_id = c.browse(TitleKind::tv, "", "pop", 0, 0).value().front().id;
  }

  // The window on the title, its watch routes canned.
  TitlePage* open(const std::string& id) {
    // A new object for every opening, so a test that loops over cases starts each pass with empty
    // records of requests, prefs and progress.
    canned_ = std::make_shared<CannedTitle>(id);
    // The relay outlives this fixture's members: its hook holds its own copy.
    relay_->hook([canned = canned_](const http::Request& req, http::Response& res) {
      return canned->answer(req, res);
    });
    // The hook is in place before the window exists, so even the page's first request for options
    // meets the canned title and not the real service.
    open_window();
    app_->open_title(id);
    // ASSERT cannot be used in a function that returns a value. If the page never comes up, the
    // cast below gives nullptr.
    EXPECT_TRUE(wait_until([&] { return dynamic_cast<TitlePage*>(app_->shell().top()); }));
    return dynamic_cast<TitlePage*>(app_->shell().top());
  }

  // A stand-in player: records its arguments, runs `seconds`, writes the
  // resume file mpv would, exits with `code`.
  std::string player(const char* name, double seconds, int code) {
    // The script writes its arguments before it sleeps, so a non-empty args file means the player
    // has started. The resume file comes after the sleep, named by the upper-case MD5 of the first
    // http argument, as mpv names its own. Without --watch-later-directory no resume file is
    // written.
    std::string path = scratch_.file(name);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything can run it.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" > '" << args_file() << "'\n"
                        << "for a; do case \"$a\" in --watch-later-directory=*) dir=\"${a#*=}\";; "
                           "http*) url=\"${url:-$a}\";; esac; done\n"
                        << "sleep " << seconds << "\n"
                        << "if [ -n \"$dir\" ]; then name=$(printf '%s' \"$url\" | md5sum | "
                           "cut -c1-32 | tr a-f A-F); printf 'start=1234.500000\\naid=1\\n' > "
                           "\"$dir/$name\"; fi\n"
                        << "echo 'player says hello' >&2\n"
                        << "exit " << code << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The film's page with its options and files canned, `tweak` applied,
  // and Watch enabled.
  TitlePage* ready_film(const std::function<void(CannedTitle&)>& tweak) {
    // The page must be opened first, since open() creates canned_. Its own first request may have
    // been answered before the fields below were set, hence the second load_options.
    TitlePage* page = open(film_id);
    canned_->options = film_options();
    canned_->files = film_files(kHash);
    // Runs after the defaults, so a test can override them, and before the reload, so the reload
    // sees the result.
    tweak(*canned_);
    page->load_options(std::nullopt);
    EXPECT_TRUE(wait_until([&] { return page->watch_button()->isEnabled(); }));
    return page;
  }
  std::string args_file() const { return scratch_.file("args"); }
  std::vector<std::string> player_args() {
    // A file that cannot be read gives an empty list, which the tests take as "no player has
    // started yet".
    auto body = files::read(args_file());
    std::vector<std::string> out;
    if (!body) return out;
    size_t start = 0;
    while (start < body->size()) {
      // For "a\nb\n" the first newline is at 1, giving "a" and a start of 2; the next is at 3,
      // giving "b" and a start of 4, the size, so no empty entry is added at the end. A last line
      // without a newline is taken up to the end of the text.
      size_t end = body->find('\n', start);
      out.push_back(body->substr(start, end - start));
      start = end == std::string::npos ? body->size() : end + 1;
    }
    return out;
  }

  // Static because SetUpTestSuite, which fills them, runs without a fixture object.
  static inline std::string film_id, series_id;
  testkit::TempDir scratch_;
  std::shared_ptr<CannedTitle> canned_;
};

TEST_F(TitleWindow, OpeningFailedAndNothingFound) {
  relay_->hold("/api/title/", milliseconds(0));
  struct Case {
    const char* what;
    int status;
    nlohmann::json options;
    const char* want;
    bool retry;  // "Повторить" offered
  } cases[] = {
      {"options fail", 500, {}, "Что-то пошло не так. Попробуйте ещё раз.", true},
      {"nothing, a tracker failed",
       200,
       {{"found", false}, {"failed", {"NNM-Club"}}},
       "Источники сейчас недоступны (не ответили: NNM-Club) — повторите или откройте «Все "
       "раздачи»",
       true},
      {"nothing",
       200,
       {{"found", false}},
       "Этого пока нет в хорошем качестве. Загляните позже.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new relay drops the hook and the holds of the previous row. The window that used the old
    // one was already destroyed at the end of that pass.
    relay_ = std::make_unique<Relay>(shared_stage->base());
    // The relay sleeps before it calls the hook, so the status and options set just after open()
    // are the ones answered. The 300 ms also leave time to see the page in its waiting state.
    relay_->hold("/api/title/" + film_id + "/options", milliseconds(300));
    TitlePage* page = open(film_id);
    canned_->options_status = c.status;
    canned_->options = c.options;
    EXPECT_EQ(page->status(), QString::fromUtf8("Подбираем лучшее качество и озвучку…"));
    EXPECT_TRUE(page->waiting());
    EXPECT_FALSE(page->cancel_button()->isHidden());
    EXPECT_FALSE(page->watch_button()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return page->status() == QString::fromUtf8(c.want); }));
    EXPECT_FALSE(page->waiting());
    // Retry is offered when a request or a tracker failed, and not when the trackers simply had
    // nothing.
    EXPECT_EQ(!page->retry_button()->isHidden(), c.retry);
    EXPECT_FALSE(page->releases_button()->isHidden()) << "the release list is always a way on";
    EXPECT_FALSE(page->watch_button()->isEnabled());
    app_.reset();
  }
}

// A tracker that hangs: "Отмена" stops the wait at once and the late answer
// changes nothing; "Повторить" asks again; "Все раздачи" opens the
// trackers' list for the title.
TEST_F(TitleWindow, TheWaitForSourcesCanBeCancelledRetriedOrLeftForTheReleaseList) {
  // Long enough to cancel while the request is still held in the relay.
  relay_->hold("/api/title/" + film_id + "/options", milliseconds(800));
  TitlePage* page = open(film_id);
  canned_->options = film_options(nullptr);
  ASSERT_TRUE(page->waiting());
  page->cancel_button()->click();
  EXPECT_FALSE(page->waiting());
  EXPECT_EQ(page->status(), QString::fromUtf8("Поиск источников остановлен"));
  ASSERT_FALSE(page->retry_button()->isHidden());
  ASSERT_TRUE(settle_calls());  // the late answer came and was dropped
  // The dropped answer carried usable options, so a page that still listened to it would have
  // enabled Watch here.
  EXPECT_FALSE(page->watch_button()->isEnabled());
  EXPECT_EQ(page->status(), QString::fromUtf8("Поиск источников остановлен"));

  // Replaces the 800 ms set for the same prefix, so the retry is answered without delay.
  relay_->hold("/api/title/" + film_id + "/options", milliseconds(0));
  page->retry_button()->click();
  ASSERT_TRUE(wait_until([&] { return page->watch_button()->isEnabled(); }));
  EXPECT_FALSE(page->waiting());
  EXPECT_TRUE(page->retry_button()->isHidden());

  // Taken before the click, and compared right after it without waiting: the list page must be
  // pushed by the click itself, not when the trackers answer.
  size_t depth = app_->shell().depth();
  page->releases_button()->click();
  ASSERT_EQ(app_->shell().depth(), depth + 1) << "the list shows at once, searching";
  auto* list = app_->shell().top()->findChild<ReleaseList*>();
  ASSERT_NE(list, nullptr);
  // Only the beginning is compared, because the title's name follows the opening quote.
  EXPECT_TRUE(list->heading_text().startsWith(QString::fromUtf8("Раздачи на трекерах: «")));
}

TEST_F(TitleWindow, AFilmReadyToResumeAndItsSelects) {
  TitlePage* page = open(film_id);
  // 3725 s is 1 h, 2 min and 5 s, the 1:02:05 expected on the button.
  canned_->options = film_options(progress_json(0, 0, 3725, false, kHash));
  page->load_options(std::nullopt);
  ASSERT_TRUE(wait_until([&] { return page->watch_button()->isEnabled(); }));
  EXPECT_EQ(page->watch_button()->text(), QString::fromUtf8("Продолжить · 1:02:05"));
  EXPECT_EQ(page->watch_button()->accessibleName(), page->watch_button()->text());
  ASSERT_NE(page->select(ChoiceSelect::voice), nullptr);
  EXPECT_EQ(page->select(ChoiceSelect::voice)->currentText(), QString::fromUtf8("Дубляж"))
      << "the picked voice when none is selected";
  EXPECT_EQ(page->select(ChoiceSelect::quality), nullptr) << "one quality: no select";
  EXPECT_EQ(page->select(ChoiceSelect::season), nullptr) << "a film has no seasons";

  // Another voice: saved, "Подбираем…", options asked with it.
  int asked = static_cast<int>(canned_->asked_options.size());
  // Setting the index emits the combo box's change signal, just as a pick by the viewer would. The
  // new status is checked at once, before any answer can be handled.
  page->select(ChoiceSelect::voice)->setCurrentIndex(1);
  EXPECT_EQ(page->status(), QString::fromUtf8("Подбираем…"));
  ASSERT_TRUE(wait_until([&] { return static_cast<int>(canned_->asked_options.size()) > asked; }));
  // In the query the space of "Dream Cast" is encoded as a plus; the saved preference checked
  // below holds the plain name.
  EXPECT_NE(canned_->asked_options.back().find("voice=Dream+Cast"), std::string::npos)
      << canned_->asked_options.back();
  // The preference travels in a request of its own, so the options request having arrived does not
  // prove it was sent.
  ASSERT_TRUE(wait_until([&] { return !canned_->prefs.empty(); }));
  EXPECT_NE(canned_->prefs.back().find("Dream Cast"), std::string::npos);
}

TEST_F(TitleWindow, ASeriesWithItsEpisodesAndTheOneToContinue) {
  TitlePage* page = open(series_id);
  // 727 s is 12 min 7 s, and the 4 is the episode, which together give "серия 4 · 12:07" on the
  // button.
  canned_->options = series_options(progress_json(14, 4, 727, false, kHash));
  // File numbers here are the episode plus ten: file 11 is episode 1 and file 14 episode 4. A
  // fraction of 0.3 reads as "30 %", and episode 5, which has no mark, is named without any
  // suffix.
  nlohmann::json plan = {
      {"play", 14},
      {"start", 727},
      {"resumed", true},
      {"season", 1},
      {"episode", 4},
      {"marks",
       {{{"file", 11}, {"state", "finished"}},
        {{"file", 14}, {"state", "in_progress"}, {"fraction", 0.3}, {"start", 727}}}}};
  canned_->files = series_files(kHash, "Дубляж", plan);
  page->load_options(std::nullopt);
  ASSERT_TRUE(wait_until([&] { return page->files().has_value(); }));
  EXPECT_EQ(page->watch_button()->text(), QString::fromUtf8("Продолжить · серия 4 · 12:07"));
  ASSERT_NE(page->select(ChoiceSelect::season), nullptr);
  EXPECT_EQ(page->select(ChoiceSelect::season)->currentText(), QString::fromUtf8("Сезон 1"));
  QStringList tiles;
  for (Tappable* t : page->findChildren<Tappable*>()) tiles << t->accessibleName();
  EXPECT_TRUE(tiles.contains(QString::fromUtf8("Серия 1, ✓ просмотрено")));
  EXPECT_TRUE(tiles.contains(QString::fromUtf8("Серия 4, просмотрено 30 %")))
      << tiles.join("|").toStdString();
  EXPECT_TRUE(tiles.contains(QString::fromUtf8("Серия 5")));
  // A video that is not an episode is still listed, under its file name and size.
  EXPECT_TRUE(tiles.contains(QString::fromUtf8("Как снимали.mkv, 100 МБ")));
  // shows() looks at labels only, so the "Сезон 1" inside the season select cannot satisfy this
  // check; a heading has to be there.
  EXPECT_TRUE(shows(page, QString::fromUtf8("Сезон 1")));
}

TEST_F(TitleWindow, WatchPlaysTheTrackOfTheVoiceAndSavesWhereMpvStopped) {
  TitlePage* page = open(series_id);
  canned_->options = series_options();
  canned_->files = series_files(kHash, "Dream Cast");
  // The files are for the voice "Dream Cast", which is track 2 here, so the player must be given
  // --aid=2.
  canned_->tracks = {{{"number", 1}, {"name", "Дубляж"}}, {{"number", 2}, {"name", "Dream Cast"}}};
  // Runs 3.5 s, just past the 3 s after which an mpv session counts as watched. Replacing the
  // candidates also keeps a player installed on the machine from being started.
  app_->watches().player_candidates = {{PlayerKind::mpv, player("mpv", 3.5, 0)}};
  page->load_options(std::nullopt);
  ASSERT_TRUE(wait_until([&] { return page->files().has_value(); }));

  QStringList seen;
  page->watch_button()->click();  // no progress: the first episode
  PlayerDialog* d = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (d = app_->shell().findChild<PlayerDialog*>()) != nullptr; }));
  // The name is asked of the service, so the test does not depend on which series the catalog
  // lists first.
  EXPECT_EQ(d->media_title().toStdString(),
            app_->client().title(series_id)->name + " · Сезон 1 · серия 1");
  // The condition also records: each poll notes a status not seen before, until the args file
  // shows that the player has started.
  ASSERT_TRUE(wait_until([&] {
    if (auto* now = app_->shell().findChild<PlayerDialog*>(); now && !seen.contains(now->status()))
      seen << now->status();
    return !player_args().empty();
  }));
  EXPECT_TRUE(seen.contains(QString::fromUtf8("Ищем источники…")));
  EXPECT_TRUE(seen.contains(QString::fromUtf8("Загружаем начало…")));
  auto args = player_args();
  ASSERT_FALSE(args.empty());
  // The chosen episode with the voice's track, then the rest of the season.
  auto aid = std::find(args.begin(), args.end(), "--aid=2");
  ASSERT_NE(aid, args.end()) << "the voice's track";
  // The address directly after the track option is file 11, the first episode, so the option
  // belongs to that file.
  EXPECT_EQ(*(aid + 1), relay_->url() + "/stream/" + kHash + "/11");
  // mpv applies options between --{ and --} only to the files inside. Six groups stand for files
  // 11 to 16, and the last address is next to last because a closing --} follows it.
  EXPECT_EQ(std::count(args.begin(), args.end(), "--{"), 6);
  EXPECT_EQ(args[args.size() - 2], relay_->url() + "/stream/" + kHash + "/16");

  // mpv ran past 3 s, closed: the position of its resume file is saved,
  // and the page asks for its options again.
  int asked = static_cast<int>(canned_->asked_options.size());
  // The save can only come after the player's 3.5 s sleep, so this wait gets a longer limit.
  ASSERT_TRUE(wait_until([&] { return !canned_->progress.empty(); }, milliseconds(15000)));
  auto saved = nlohmann::json::parse(canned_->progress.back());
  EXPECT_EQ(saved["position"], 1234.5);
  EXPECT_EQ(saved["file"], 11);
  EXPECT_EQ(saved["finished"], false);
  EXPECT_TRUE(wait_until([&] { return static_cast<int>(canned_->asked_options.size()) > asked; }));
  // The viewer switched to track 1 ("Дубляж") in mpv: that voice is kept.
  ASSERT_TRUE(wait_until([&] { return !canned_->prefs.empty(); }));
  EXPECT_NE(canned_->prefs.back().find("\"voice\":\"Дубляж\""), std::string::npos)
      << canned_->prefs.back();
  EXPECT_EQ(dialog_titled(&app_->shell(), QString::fromUtf8("Не получилось")), nullptr);
}

// An mpv that quits after 1 s counts as a failure even with exit code 0, while VLC is reported
// only for a non-zero code.
TEST_F(TitleWindow, PlayersThatQuitAtOnceAndNoPlayer) {
  struct Case {
    const char* what;
    PlayerKind kind;
    int code;
    bool none;           // no player installed
    const char* dialog;  // nullptr: none
    const char* text;
  } cases[] = {
      {"mpv exits 0 after 1 s", PlayerKind::mpv, 0, false, "Не получилось",
       "Видео не запустилось. Попробуйте другую озвучку или качество."},
      {"VLC exits 0 after 1 s", PlayerKind::vlc, 0, false, nullptr, nullptr},
      {"VLC fails after 1 s", PlayerKind::vlc, 1, false, "Не получилось",
       "Видео не запустилось. Попробуйте другую озвучку или качество."},
      {"no player", PlayerKind::mpv, 0, true, "Нужен видеоплеер", kNoPlayerText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitlePage* page = ready_film([](CannedTitle& canned) { canned.polls_before_ready = 0; });
    // The "no player" row points at a file that was never created. In the other rows the script is
    // named after the row, so each pass has its own.
    app_->watches().player_candidates = {
        {c.kind, c.none ? scratch_.file("none") : player(c.what, 1, c.code)}};
    page->watch_button()->click();
    if (c.dialog) {
      QDialog* shown = nullptr;
      ASSERT_TRUE(wait_until([&] {
        return (shown = dialog_titled(&app_->shell(), QString::fromUtf8(c.dialog))) != nullptr;
      }));
      EXPECT_TRUE(shows(shown, QString::fromUtf8(c.text)));
    } else {
      // A missing dialog proves something only once the player has run and its session is over;
      // checked earlier, the test would pass before a message could appear.
      ASSERT_TRUE(wait_until([&] { return !player_args().empty(); }));
      // The session's end is handled: any message it needed is up by now.
      ASSERT_TRUE(wait_until([&] { return app_->watches().running() == 0; }));
      EXPECT_EQ(dialog_titled(&app_->shell(), QString::fromUtf8("Не получилось")), nullptr);
    }
    EXPECT_TRUE(wait_until([&] {
      auto* d = app_->shell().findChild<PlayerDialog*>();
      return d == nullptr || !d->isVisible();
    })) << "the dialog goes";
    app_.reset();
    // Otherwise the arguments of this pass would satisfy the wait for player_args() in a later row
    // before its player has started.
    std::remove(args_file().c_str());
  }
}

TEST_F(TitleWindow, CancelSendsTheDeleteAndNothingStartsAfterwards) {
  // "Отмена", and the Escape key that a keyboard user presses instead.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Отмена");
    // Eight polls without a ready answer keep the dialog in its loading stage long enough to be
    // cancelled there.
    TitlePage* page = ready_film([](CannedTitle& c) { c.polls_before_ready = 8; });
    app_->watches().player_candidates = {{PlayerKind::mpv, player("mpv", 5, 0)}};
    page->watch_button()->click();
    // QPointer turns null when the dialog is deleted, which the last check of this pass relies on;
    // a plain pointer would dangle.
    QPointer<PlayerDialog> d;
    ASSERT_TRUE(wait_until([&] {
      d = app_->shell().findChild<PlayerDialog*>();
      return d && d->status() == QString::fromUtf8("Загружаем начало…");
    }));
    EXPECT_GT(d->shown_value(), 0.3);
    if (escape) {
      QTest::keyClick(d, Qt::Key_Escape);
    } else {
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->accessibleName() == QString::fromUtf8("Отмена")) b->click();
    }
    // canned_ is new in each pass, so one delete means this cancel was passed on to the service
    // exactly once.
    ASSERT_TRUE(wait_until([&] { return canned_->deletes.load() == 1; }));
    // The session has ended, and nothing it did afterwards started a player.
    ASSERT_TRUE(wait_until([&] { return app_->watches().running() == 0; }));
    EXPECT_TRUE(player_args().empty()) << "no player after cancelling";
    // deleteLater() takes effect only when its event is delivered, so it is delivered here before
    // checking that the dialog is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull()) << "a cancelled dialog goes";
    app_.reset();
  }
}

TEST_F(TitleWindow, ClosingTheWindowWhileThePlayerPlaysStillSavesThePosition) {
  TitlePage* page = ready_film([](CannedTitle& c) { c.polls_before_ready = 0; });
  app_->watches().player_candidates = {{PlayerKind::mpv, player("mpv", 4, 0)}};
  page->watch_button()->click();
  ASSERT_TRUE(wait_until([&] { return !player_args().empty(); }));
  // The player still has most of its 4 s to run. The next line does not wait, so destroying the
  // app must itself last until the player has closed and the position is sent.
  app_.reset();  // the viewer closes the window; mpv plays on, then closes
  ASSERT_FALSE(canned_->progress.empty()) << "the position mpv wrote is saved";
  EXPECT_EQ(nlohmann::json::parse(canned_->progress.back())["position"], 1234.5);
}

TEST_F(TitleWindow, ATorrentThatNeverAnswersShowsTheMappedMessage) {
  // The canned error is the service's English text. The viewer must get the Russian advice
  // instead, and the message is compared whole.
  TitlePage* page = ready_film(
      [](CannedTitle& c) { c.preload_error = "no peers answered with the file list in 90 s"; });
  app_->watches().player_candidates = {{PlayerKind::mpv, player("mpv", 5, 0)}};
  page->watch_button()->click();
  QDialog* shown = nullptr;
  ASSERT_TRUE(wait_until([&] {
    return (shown = dialog_titled(&app_->shell(), QString::fromUtf8("Не получилось"))) != nullptr;
  }));
  EXPECT_TRUE(shows(shown, QString::fromUtf8("Это видео сейчас не загружается. Попробуйте другую "
                                             "озвучку или качество — или загляните позже.")));
  // A working player was on offer, so an empty list shows that the failed preload ended the
  // session before one was started.
  EXPECT_TRUE(player_args().empty());
}

}  // namespace
}  // namespace lanto::desktop

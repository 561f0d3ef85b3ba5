#include "desktop/ui/app.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "base/log.hpp"
#include "base/own_torrents.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/ui/browse_page.hpp"
#include "desktop/ui/connect_page.hpp"
#include "desktop/ui/home_page.hpp"
#include "desktop/ui/key_nav.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/open_page.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/search_page.hpp"
#include "desktop/ui/settings_page.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/title_page.hpp"
#include "desktop/ui/tv_page.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

App::App(std::string base, ApiTiming timing, Updater updater)
    : client_(std::move(base), timing),
      pictures_(client_),
      shell_(std::make_unique<Shell>([this](Section s) { section(s); })) {
  updater.quit_service = [this] { client_.quit(); };
  updates_ = std::make_unique<UpdateOffer>(*shell_, std::move(updater));
  install_accessibility();
  install_key_navigation();
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(250);
  QObject::connect(&search_timer_, &QTimer::timeout, [this] { search_now(); });
  QObject::connect(shell_->query(), &QLineEdit::textChanged, [this] { search_typed(); });
  QObject::connect(shell_->query(), &QLineEdit::returnPressed, [this] {
    search_timer_.stop();
    search_now();
  });
  set_daemon_window(true, true);
  opening_timer_.setInterval(1000);
  QObject::connect(&opening_timer_, &QTimer::timeout, [this] { poll_openings(); });
  shell_->on_drop = [this](const std::string& path) { open_handed(pages(), {"file", path}); };
  tell_notices();
}

void App::tell_notices() {
  in_background<Result<std::vector<Notice>>>(
      shell_.get(), [this] { return client_.notices(); },
      [this](Result<std::vector<Notice>> got) {
        if (!got) return;  // an older service, or none yet: nothing to tell
        for (const Notice& n : *got) {
          std::string text = notice_text(n);
          if (!text.empty()) shell_->show_notice(QString::fromStdString(text));
        }
      });
}

void App::poll_openings() {
  if (opening_asked_) return;
  opening_asked_ = true;
  in_background<Result<std::optional<Source>>>(
      shell_.get(), [this] { return client_.take_opening(); },
      [this](Result<std::optional<Source>> got) {
        opening_asked_ = false;
        // A service on another machine hands this window nothing.
        if (!got && is(got.error(), Kind::forbidden)) opening_timer_.stop();
        if (!got || !*got) return;
        // The viewer clicked a link elsewhere: the window comes forward with it.
        shell_->window()->raise();
        shell_->window()->activateWindow();
        open_handed(pages(), **got);
      });
}

void App::set_daemon_window(bool daemon, bool tray_shown) {
  shell_->set_exit_stops_service(daemon);
  shell_->on_exit = [this, daemon] {
    if (daemon) client_.quit();
    QCoreApplication::quit();
  };
  if (daemon && !tray_shown)
    shell_->show_notice(QString::fromUtf8(
        "Значка lanto в трее нет, поэтому после закрытия окна lanto продолжит работать для "
        "телевизора. Открыть окно снова — команда lanto, остановить — кнопка «Выход» слева "
        "внизу."));
}

App::~App() {
  search_timer_.stop();
  opening_timer_.stop();
  updates_.reset();
  shell_.reset();
  // Sessions that have not started a player end; a playing one waits for
  // its player and saves the position before the window is gone.
  client_.stop();
  watches_.end();
  service_calls().waitForDone();
}

OpenTitle App::opener() {
  return [this](const std::string& id) { open_title(id); };
}

void App::section(Section s) {
  switch (s) {
    case Section::home:
      return show_home();
    case Section::films:
      return show_browse(TitleKind::movie, QString::fromUtf8("Фильмы"));
    case Section::series:
      return show_browse(TitleKind::tv, QString::fromUtf8("Сериалы"));
    case Section::anime:
      return show_browse(TitleKind::anime, QString::fromUtf8("Аниме"));
    case Section::tv:
      return show_tv();
    case Section::settings:
      return show_settings();
  }
}

void App::show_tv() {
  struct TvFacts {
    Lan lan;
    std::optional<PlaylistOffer> playlist;
  };
  load<TvFacts>(
      *shell_, {},
      [this]() -> Result<TvFacts> {
        auto lan = client_.lan();
        if (!lan) return fail(lan.error());
        // The playlist offered is a nicety: the page shows without it.
        auto watched = client_.continue_list();
        return TvFacts{*lan, watched ? playlist_offer(*watched) : std::nullopt};
      },
      [this](const TvFacts& facts) {
        const char* path = std::getenv("PATH");
        shell_->set_only(tv_page(
            facts.lan, path ? path : "",
            [this](QLabel* status) {
              save_and_restart(pages(), {{"tv_allowed", true}}, status, [this] {
                if (shell_->section() == Section::tv) show_tv();
              });
            },
            facts.playlist));
      });
}

void App::show_settings() {
  load<Settings>(
      *shell_, {}, [this] { return client_.settings(); },
      [this](Settings s) { shell_->set_only(new SettingsPage(pages(), std::move(s))); });
}

void App::open_title(const std::string& id) {
  log::info("opening title", {{"id", id}});
  if (auto own = torrent_of_title(id)) return open_torrent(pages(), *own);
  load<Title>(
      *shell_, {}, [this, id] { return client_.title(id); },
      [this](Title t) {
        auto* page = new TitlePage(pages(), std::move(t));
        shell_->push(page);
        page->load_options(std::nullopt);
      });
}

void App::start() {
  shell_->set_only(new ConnectPage(client_, [this] {
    log::info("service answered", {{"server", client_.base()}});
    show_home();
    take_player_setting();
    poll_openings();
    opening_timer_.start();
  }));
}

// The player of the settings goes first. A service that keeps its settings
// from this window (another machine's) leaves the usual order.
void App::take_player_setting() {
  in_background<Result<Settings>>(
      shell_.get(), [this] { return client_.settings(); },
      [this](Result<Settings> s) {
        if (s) watches_.player_candidates = player_order(s->player, watches_.player_candidates);
      });
}

void App::show_home() {
  desktop::show_home(pages());
}

void App::show_browse(TitleKind kind, const QString& title) {
  auto* page = new BrowsePage(pages(), kind, title);
  shell_->set_root(page);
  page->load(true);
}

// The search field: typing waits for 250 ms of quiet, each search is
// numbered, and only the newest one's answer is shown.
void App::search_typed() {
  // A pasted magnet link opens its torrent instead of a search.
  if (std::string typed = shell_->query()->text().trimmed().toStdString(); is_magnet_text(typed)) {
    search_timer_.stop();
    ++search_seq_;
    QSignalBlocker quiet(shell_->query());
    shell_->query()->clear();
    return open_handed(pages(), {"magnet", typed});
  }
  if (shell_->query()->text().trimmed().isEmpty()) {
    // An emptied field: back to the page the viewer searched from.
    search_timer_.stop();
    ++search_seq_;  // an answer still on its way is not wanted now
    if (results_page_ && shell_->top() == results_page_) shell_->pop();
    results_page_ = nullptr;
    return;
  }
  search_timer_.start();  // a running timer starts over
}

void App::search_now() {
  QString query = shell_->query()->text().trimmed();
  if (query.isEmpty()) return;
  const int seq = ++search_seq_;
  if (query.size() < 2) return show_search_page(one_more_letter_page());
  in_background<Result<std::vector<Title>>>(
      shell_.get(), [this, query] { return client_.catalog_search(query.toStdString()); },
      [this, seq, query](Result<std::vector<Title>> found) {
        if (seq != search_seq_) return;  // a newer search started
        if (!found) return shell_->fail(found.error());
        show_results(query, *found);
      });
}

void App::show_results(const QString& query, const std::vector<Title>& titles) {
  show_search_page(
      desktop::results_page(pages(), query, titles, [this, query] { raw_search(query); }));
}

// A newer search page takes the place of the one on top; the first one is
// pushed over the page the viewer searched from, which Back returns to.
void App::show_search_page(QWidget* page) {
  page->setProperty(Shell::kOutsideSections, true);
  if (results_page_ && shell_->top() == results_page_) {
    shell_->replace(page);
  } else {
    shell_->push(page);
  }
  results_page_ = page;
}

void App::raw_search(const QString& query) {
  search_trackers(pages(), query);
}

}  // namespace lanto::desktop

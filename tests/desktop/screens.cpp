// Renders the window's screens to pictures (tools/screens.sh), to look at:
// home with the continue shelf, a browse page after its second load, search
// results and an empty search, a title, and the error dialog. The service
// is the real one with the built-in catalog; posters come from a local
// image host, and the first shelf's first titles are made odd (no name, a
// 300-character name, a poster that is a web page, a cut JPEG).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <tuple>

#include "canned.hpp"
#include "desktop/text/open_texts.hpp"
#include "desktop/tray/qt_tray.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/browse_page.hpp"
#include "desktop/ui/connect_page.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/player_dialog.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/settings_page.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/title_page.hpp"
#include "desktop/ui/tv_page.hpp"
#include "desktop/ui/update_offer.hpp"
#include "stage.hpp"
#include "wait.hpp"

namespace lanto::desktop {
namespace {

void save(QWidget& w, const QString& dir, const char* name) {
  spin(std::chrono::milliseconds(500));  // posters arrive
  QString path = dir + "/" + name + ".png";
  w.grab().save(path);
  std::printf("%s\n", path.toUtf8().constData());
}

// What the trackers found, as the service answers it.
nlohmann::json tracker_answer() {
  auto one = [](const char* title, const char* quality, const char* source, const char* codec,
                std::vector<std::string> voices, int64_t mib, int seeders, const char* tracker) {
    nlohmann::json info = {{"voice", voices}};
    if (*quality) info["quality"] = quality;
    if (*source) info["source"] = source;
    if (*codec) info["codec"] = codec;
    return nlohmann::json{{"tracker", tracker},
                          {"title", title},
                          {"size", mib << 20},
                          {"seeders", seeders},
                          {"leechers", 1},
                          {"info", info},
                          {"category", "Зарубежные фильмы"},
                          {"source", {{"kind", "magnet"}, {"value", "magnet:?xt=urn:btih:aa"}}}};
  };
  return {{"releases",
           {one("Пикник у висячей скалы / Picnic at Hanging Rock (1975) BDRemux 2160p HDR", "2160p",
                "BDRemux", "HEVC", {"Многоголосый", "Оригинал"}, 58000, 14, "RuTor"),
            one("Пикник у висячей скалы (1975) BDRip 1080p | D, P", "1080p", "BDRip", "AVC",
                {"Дубляж", "Многоголосый"}, 9800, 6, "RuTor"),
            one("Пикник у висячей скалы (1975) WEB-DL 720p", "720p", "WEB-DL", "", {"Авторский"},
                3100, 2, "NNM-Club"),
            one("Пикник у висячей скалы (1975) DVDRip", "", "DVDRip", "", {}, 1400, 1, "RuTor")}},
          {"failed", nlohmann::json::array()}};
}

void search(App& app, const char* text, int seq) {
  app.shell().query()->setText(QString::fromUtf8(text));
  app.search_now();
  wait_until([&] { return app.search_seq() == seq && app.shell().top() == app.results_page(); });
}

// The main pages again at the smallest and largest usual windows, and at
// a narrow one that must still be usable.
void other_sizes(App& app, const QString& dir, const std::string& film, const std::string& series) {
  for (QSize size : {QSize(800, 600), QSize(1920, 1080), QSize(400, 700)}) {
    app.shell().resize(size);
    std::string tag = "-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
    app.shell().section_button(Section::home)->click();
    wait_until([&] { return app.shell().top() != nullptr; });
    save(app.shell(), dir, ("home" + tag).c_str());
    app.shell().section_button(Section::films)->click();
    auto* browse = dynamic_cast<BrowsePage*>(app.shell().top());
    wait_until([&] { return browse != nullptr && browse->cards() > 0; });
    save(app.shell(), dir, ("browse" + tag).c_str());
    for (const std::string& id : {film, series}) {
      size_t depth = app.shell().depth();
      app.open_title(id);
      wait_until([&] { return app.shell().depth() == depth + 1; });
      auto* page = dynamic_cast<TitlePage*>(app.shell().top());
      wait_until([&] { return page->watch_button()->isEnabled(); });
      save(app.shell(), dir, ((id == film ? "title-film" : "title-series") + tag).c_str());
    }
    app.raw_search(QString::fromUtf8("Пикник у висячей скалы"));
    spin(std::chrono::milliseconds(300));
    save(app.shell(), dir, ("tracker-search" + tag).c_str());
    app.shell().section_button(Section::settings)->click();
    wait_until([&] { return dynamic_cast<SettingsPage*>(app.shell().top()) != nullptr; });
    save(app.shell(), dir, ("settings" + tag).c_str());
  }
  app.shell().resize(1200, 800);
  app.shell().section_button(Section::home)->click();
}

// The window without its service: waiting, then the failure and its retry.
void no_service(const QString& dir) {
  App offline("http://127.0.0.1:9", ApiTiming{.timeout = std::chrono::seconds(1)});
  offline.shell().resize(1200, 800);
  offline.set_daemon_window(true, false);  // and no tray: the notice shows
  offline.start();
  offline.shell().show();
  save(offline.shell(), dir, "no-service-waiting");
  auto* page = dynamic_cast<ConnectPage*>(offline.shell().top());
  wait_until([&] { return page != nullptr && page->failed(); });
  save(offline.shell(), dir, "no-service-failed");
}

int render(const QString& dir) {
  Stage stage(odd_titles);
  {
    ApiClient c(stage.base());
    auto home = c.home();
    if (home && !home->empty() && home->front().titles.size() > 2) {
      const auto& t = home->front().titles;
      (void)c.save_progress({.title_id = t[0].id,
                             .hash = testkit::repeated_hash('a'),
                             .position = 1800,
                             .duration = 3600});
      (void)c.save_progress({.title_id = t[2].id,
                             .hash = testkit::repeated_hash('b'),
                             .season = 2,
                             .episode = 5,
                             .position = 300,
                             .duration = 1500});
    }
  }
  // The watch routes of a film and a series are canned: no tracker here.
  ApiClient c(stage.base());
  const std::string film = c.catalog_search("матрица").value().front().id;
  const std::string series = c.browse(TitleKind::tv, "", "pop", 0, 0).value().front().id;
  const std::string hash(40, 'c');
  CannedTitle film_routes(film), series_routes(series);
  film_routes.options = film_options(progress_json(0, 0, 3725, false, hash));
  series_routes.options = series_options(progress_json(14, 4, 727, false, hash));
  // An evening under way: three episodes seen, the fourth at 12:07 of 30 minutes.
  nlohmann::json plan = plan_json(14, {{11, "finished"}, {12, "finished"}, {13, "finished"}});
  plan["start"] = 727;
  plan["season"] = 1;
  plan["episode"] = 4;
  plan["marks"].push_back(
      {{"file", 14}, {"state", "in_progress"}, {"fraction", 0.4}, {"start", 727}});
  series_routes.files = series_files(hash, "Дубляж", plan);
  Relay relay(stage.base());
  relay.hook([&](const http::Request& req, http::Response& res) {
    if (req.path == "/api/search") {
      res.body = tracker_answer().dump();
      return true;
    }
    return film_routes.answer(req, res) || series_routes.answer(req, res);
  });
  App app(relay.url());
  app.shell().resize(1200, 800);
  app.show_home();
  app.shell().show();
  wait_until([&] { return app.shell().top() != nullptr; });
  save(app.shell(), dir, "home");
  if (auto* home = qobject_cast<QScrollArea*>(app.shell().top())) {
    QScrollBar* end = home->verticalScrollBar();
    end->setValue(end->maximum());  // the foot of the page: where the data comes from
    spin(std::chrono::milliseconds(100));
    save(app.shell(), dir, "home-end");
    end->setValue(0);
  }
  app.updates().offer_update("v0.3.0");
  save(app.shell(), dir, "update-banner");
  app.shell().banner()->hide();

  app.shell().section_button(Section::films)->click();
  auto* browse = dynamic_cast<BrowsePage*>(app.shell().top());
  wait_until([&] { return browse->cards() > 0; });
  QScrollBar* bar = browse->scroll()->verticalScrollBar();
  bar->setValue(bar->maximum());
  wait_until([&] { return browse->cards() > BrowsePage::kPage; });
  spin(std::chrono::milliseconds(200));
  bar->setValue(bar->maximum() / 2);
  save(app.shell(), dir, "browse-second-load");

  search(app, "матрица", 1);
  save(app.shell(), dir, "search-results");
  search(app, "щщщщщ", 2);
  save(app.shell(), dir, "search-empty");
  app.raw_search(QString::fromUtf8("Пикник у висячей скалы"));
  wait_until([&] { return app.shell().depth() == 2; });
  save(app.shell(), dir, "tracker-search");
  app.shell().pop();
  app.shell().query()->clear();  // the later screens (and the published ones) show no search

  app.open_title(film);
  wait_until([&] { return app.shell().depth() == 2; });
  auto* page = dynamic_cast<TitlePage*>(app.shell().top());
  wait_until([&] { return page->watch_button()->isEnabled(); });
  save(app.shell(), dir, "title-film");

  app.open_title(series);
  wait_until([&] { return app.shell().depth() == 3; });
  page = dynamic_cast<TitlePage*>(app.shell().top());
  wait_until([&] { return page->files().has_value(); });
  page->verticalScrollBar()->setValue(260);
  save(app.shell(), dir, "title-series");

  other_sizes(app, dir, film, series);

  // A viewer's own torrent: its page, and one without video.
  std::vector<FileEntry> own;
  for (int e = 1; e <= 8; ++e)
    own.push_back({e - 1, "Friends.S01E0" + std::to_string(e) + ".720p.mkv", 350LL << 20});
  own.push_back({8, "Extras/Gag.Reel.mkv", 90LL << 20});
  InfoHash own_hash = *InfoHash::from_hex(std::string(40, 'b'));
  std::string own_name = "Друзья / Friends (1994) Сезон 1 WEB-DL 720p";
  app.shell().push(
      raw_files_page(app.pages(), own_hash, own_name, own, torrent_title(own_hash, own_name)));
  save(app.shell(), dir, "own-torrent");
  QSize wide = app.shell().size();
  app.shell().resize(400, 700);
  spin(std::chrono::milliseconds(200));
  save(app.shell(), dir, "own-torrent-400x700");
  app.shell().resize(wide);
  app.shell().pop();
  app.shell().push(raw_files_page(app.pages(), own_hash, "Обложки и субтитры",
                                  {{0, "cover.jpg", 2LL << 20}, {1, "Friends.S01.ru.srt", 80000}},
                                  torrent_title(own_hash, "Обложки и субтитры")));
  save(app.shell(), dir, "own-torrent-no-video");
  app.shell().pop();

  app.shell().section_button(Section::tv)->click();
  wait_until([&] { return app.shell().depth() == 1 && app.shell().section() == Section::tv; });
  spin(std::chrono::milliseconds(300));
  save(app.shell(), dir, "tv-no-network");  // this machine has no LAN address
  testkit::TempDir bin;                     // a stand-in ufw, for its hint
  std::ofstream(bin.file("ufw")) << "#!/bin/sh\n";
  ::chmod(bin.file("ufw").c_str(), 0755);
  app.shell().set_only(tv_page({{"192.168.1.5:9200", "10.0.0.7:9200"}, false}, bin.path(), {},
                               PlaylistOffer{"Друзья", "/m3u/title/t1668"}));
  save(app.shell(), dir, "tv-addresses");
  app.shell().set_only(tv_page({{}, true, "9300"}, "", [](QLabel*) {}));
  save(app.shell(), dir, "tv-closed");

  app.shell().section_button(Section::settings)->click();
  wait_until([&] { return dynamic_cast<SettingsPage*>(app.shell().top()) != nullptr; });
  spin(std::chrono::milliseconds(300));
  save(app.shell(), dir, "settings");
  if (auto* page = dynamic_cast<SettingsPage*>(app.shell().top())) {
    auto* cache = page->findChildren<QLineEdit*>().at(1);
    cache->setText("99999999");
    page->save();
    wait_until([&] {
      auto* status = page->findChild<QLabel*>("settings_status");
      return status && status->isVisible();
    });
    page->findChildren<QScrollArea*>().at(0)->verticalScrollBar()->setValue(10000);
    save(app.shell(), dir, "settings-refused");
  }

  auto movie = c.title(film).value();
  for (auto [name, text, value] : {std::tuple{"player-searching", "Ищем источники…", -1.0},
                                   std::tuple{"player-loading", "Загружаем начало…", 0.4},
                                   std::tuple{"player-starting", "Запускаем плеер…", 1.0}}) {
    PlayerDialog d(app.pictures(), movie, QString::fromUtf8("Сезон 1 · серия 5"), &app.shell());
    d.set_status(QString::fromUtf8(text), value);
    if (value == 0.4)  // from a status as the service gives it: peers, speed, part loaded
      d.progress(PreloadStatus{.done = 40, .total = 100, .peers = 3, .down_bps = 1258291});
    d.show();
    save(d, dir, name);
  }
  {
    PlayerDialog d(app.pictures(), movie, {}, &app.shell());
    d.show_switching();
    d.show();
    save(d, dir, "player-switching");
  }

  app.shell().fail(Error("no peers answered with the file list in 90 s", Kind::unavailable));
  QDialog* d = nullptr;
  wait_until([&] { return (d = app.shell().findChild<QDialog*>()) != nullptr; });
  save(*d, dir, "error-dialog");
  d->close();

  // The installation: its progress, then the failure said after it.
  {
    Updater up;
    up.host = "dl.lanto.app";
    up.install = [](const Context& ctx, const std::string&, const update::Progress& p) -> Outcome {
      p(0.42);
      ctx.sleep_for(std::chrono::seconds(2));
      return fail("загрузка прервалась");
    };
    UpdateOffer offer(app.shell(), up);
    offer.install_update("v0.3.0");
    spin(std::chrono::milliseconds(100));
    save(*offer.progress_dialog(), dir, "update-progress");
    QDialog* said = nullptr;
    wait_until([&] {
      for (QDialog* x : app.shell().findChildren<QDialog*>())
        if (x->isVisible() && x->windowTitle() == QString::fromUtf8("Не удалось обновить"))
          said = x;
      return said != nullptr;
    });
    save(*said, dir, "update-failed");
  }

  no_service(dir);

  std::unique_ptr<QMenu> menu(tray_menu([] {}, [] {}));
  menu->popup(QPoint(0, 0));
  save(*menu, dir, "tray-menu");
  return 0;
}

}  // namespace
}  // namespace lanto::desktop

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LANG", "C.UTF-8");
  QApplication app(argc, argv);
  lanto::desktop::apply_theme(app);
  lanto::desktop::install_qt_russian(app);
  lanto::desktop::load_icon_font();
  QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screens");
  QDir().mkpath(dir);
  try {
    return lanto::desktop::render(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screens: %s\n", e.what());
    return 1;
  }
}

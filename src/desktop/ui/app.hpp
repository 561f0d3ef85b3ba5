// The window's root: the client, the poster loader and the frame, and what
// each section, the search field and a card tap do.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "desktop/api/client.hpp"
#include "desktop/player/players.hpp"
#include "desktop/ui/cards.hpp"
#include "desktop/ui/page_context.hpp"
#include "desktop/ui/pictures.hpp"
#include "desktop/ui/shell.hpp"
#include "desktop/ui/update_offer.hpp"

class QScrollArea;

namespace lanto::desktop {

class App {
 public:
  // The updater's quit_service is this window's POST /api/quit.
  explicit App(std::string base, ApiTiming timing = ApiTiming{}, Updater updater = Updater{});
  // Ends the calls in progress and waits for the background tasks.
  ~App();
  App(const App&) = delete;

  // Started by the tray daemon: leaving stops the service, and without a
  // tray the window says once that lanto runs on after it closes. Else
  // leaving closes the window alone.
  void set_daemon_window(bool daemon, bool tray_shown);

  Shell& shell() { return *shell_; }
  ApiClient& client() { return client_; }
  Pictures& pictures() { return pictures_; }
  UpdateOffer& updates() { return *updates_; }
  OpenTitle opener();

  // The first page: the home page once the service answers, the waiting
  // page until then.
  void start();
  // Home (section 0): the continue shelf, then the catalog's shelves.
  void show_home();
  // A browse page of a kind, cached for its section.
  void show_browse(TitleKind kind, const QString& title);
  void show_tv();
  void show_settings();

  // The search field: typing waits for 250 ms of quiet, Enter searches now.
  void search_typed();
  void search_now();
  void show_results(const QString& query, const std::vector<Title>& titles);
  void raw_search(const QString& query);
  void show_search_page(QWidget* page);
  int search_seq() const { return search_seq_; }
  // Typing goes on: the quiet before a search has not passed yet.
  bool search_pending() const { return search_timer_.isActive(); }
  QWidget* results_page() const { return results_page_; }

  void open_title(const std::string& id);

  Watches& watches() { return watches_; }
  // What the pages get of the window.
  PageContext pages() { return {client_, pictures_, *shell_, opener(), watches_}; }

 private:
  void section(Section s);
  void take_player_setting();
  // Asks the service for a link or file `lanto open` handed over.
  void poll_openings();
  // Shows, once, what the service asks the viewer to be told.
  void tell_notices();

  ApiClient client_;
  Pictures pictures_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<UpdateOffer> updates_;
  QTimer search_timer_;
  QTimer opening_timer_;
  bool opening_asked_ = false;  // an ask is under way
  int search_seq_ = 0;
  QPointer<QWidget> results_page_;
  Watches watches_;  // last: its threads use the members above
};

}  // namespace lanto::desktop

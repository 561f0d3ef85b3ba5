// The window's root: the client, the poster loader and the frame, and what
// each section, the search field and a card tap do.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/task_group.hpp"
#include "desktop/api/client.hpp"
#include "desktop/player/players.hpp"
#include "desktop/ui/cards.hpp"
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

  Shell& shell() { return *shell_; }
  ApiClient& client() { return client_; }
  Pictures& pictures() { return pictures_; }
  UpdateOffer& updates() { return *updates_; }
  OpenTitle opener();

  // Home (section 0): the continue shelf, then the catalog's shelves.
  void show_home();
  // A browse page of a kind, cached for its section.
  void show_browse(TitleKind kind, const QString& title);
  void show_tv();

  // The search field: typing waits for 250 ms of quiet, Enter searches now.
  void search_typed();
  void search_now();
  void show_results(const QString& query, const std::vector<Title>& titles);
  void raw_search(const QString& query);
  int search_seq() const { return search_seq_; }
  // Typing goes on: the quiet before a search has not passed yet.
  bool search_pending() const { return search_timer_.isActive(); }
  QWidget* results_page() const { return results_page_; }

  void open_title(const std::string& id);

  // Where players are looked for, in order (mpv first, then VLC).
  std::vector<PlayerCandidate> player_candidates = default_player_candidates();

  // Watch sessions: each one's context ends with the window, and each
  // runs on a thread of watches(), which the window waits for as it goes.
  Context watch_context() const { return watch_life_.with_cancel(); }
  TaskGroup& watches() { return watches_; }
  // Counted on the UI thread, from the start to the handled end.
  void begin_watch() { ++watching_; }
  void end_watch() { --watching_; }
  int watching() const { return watching_; }

 private:
  void section(Section s);

  ApiClient client_;
  Pictures pictures_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<UpdateOffer> updates_;
  QTimer search_timer_;
  int search_seq_ = 0;
  QPointer<QWidget> results_page_;
  Context watch_life_ = Context::background().with_cancel();
  int watching_ = 0;
  TaskGroup watches_;  // last: its threads use the members above
};

// A vertical scroll area for a page's content, framed by the theme inset.
QScrollArea* page_scroll(QWidget* content);

}  // namespace lanto::desktop

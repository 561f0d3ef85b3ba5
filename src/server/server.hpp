// The service object: owns every subsystem for the life of the process and
// answers the screens over HTTP behind the access rule.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/info_hash.hpp"
#include "base/json_writer.hpp"
#include "base/task_group.hpp"
#include "catalog/catalog.hpp"
#include "config/config.hpp"
#include "engine/engine.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "server/answer_cache.hpp"
#include "server/image_cache.hpp"
#include "server/json_body.hpp"
#include "state/store.hpp"
#include "trackers/client.hpp"
#include "watch/progress_keeper.hpp"
#include "watch/service.hpp"

namespace lanto {

class Server {
 public:
  // What tests replace; empty fields mean the program's own.
  struct Deps {
    std::string catalog_snapshot_gz;
    watch::ReleaseCache::Now clock;  // for the release cache's ages
    std::string config_path;         // the settings' file; empty: config.toml's
  };
  // Creates every member in order and starts the background tasks (catalog
  // updater, poster warm-up); the first failure is returned.
  static Result<std::unique_ptr<Server>> create(const config::Config& cfg, const Deps& deps);
  static Result<std::unique_ptr<Server>> create(const config::Config& cfg) {
    return create(cfg, Deps{});
  }
  ~Server();

  // Called by POST /api/quit; set once before run().
  std::function<void()> quit;
  // Called by POST /api/restart once its answer has gone: the caller ends
  // run() and starts a new Server from config.toml. Set once before run().
  std::function<void()> restart;

  // The route table wrapped in the access rule.
  http::Handler handler();
  // The request bounds the table is served with.
  static http::Limits http_limits();
  // Logs "listening" and serves cfg().listen until listening fails.
  // Serves until `stop` ends (then the connections are cut and awaited).
  Outcome run(const Context& stop);
  // Whether run() got as far as listening.
  bool listened() const { return listened_; }

  // The configuration running now (live settings included).
  config::Config cfg() const;
  engine::Engine& engine() { return *engine_; }
  state::Store& store() { return *state_; }
  catalog::Catalog& catalog() { return *catalog_; }
  ImageCache& images() { return *images_; }
  watch::Service& watch() { return *watch_; }
  watch::ProgressKeeper& progress() { return *progress_; }

 private:
  explicit Server(config::Config cfg) : cfg_(std::move(cfg)) {}
  void settings_routes(http::Router& r);
  // The saved settings with the request's change made (not yet checked).
  Result<config::Config> asked_settings(const http::Request& req) const;
  // Makes the settings that change without a restart take effect.
  void apply_live(const config::Config& saved);
  void routes(http::Router& r);
  void torrent_routes(http::Router& r);
  void open_routes(http::Router& r);
  void playlist_routes(http::Router& r);
  // Opens what a source names (and keeps it in the user's state).
  // `local`: the window of this machine asks (web seeds on local addresses are kept).
  Result<engine::TorrentInfo> open_source(const Context& ctx, const OpenBody& body, bool local);
  // What opened a torrent before this start, from the user's state.
  std::optional<engine::Engine::Known> recall_torrent(const InfoHash& hash);
  // A file of an open torrent with byte ranges; what the player takes moves
  // the viewer's position.
  void serve_stream(http::Request& req, http::Response& res);
  void media_routes(http::Router& r);
  void search_routes(http::Router& r);
  void state_routes(http::Router& r);
  void catalog_routes(http::Router& r);
  void watch_routes(http::Router& r);
  void tv_routes(http::Router& r);
  void tv_title_routes(http::Router& r);
  // Answers a read-only catalog request from the answer cache, or through
  // `render` (which fills the response), keeping a whole answer for later.
  void cached(const http::Request& req, http::Response& res, const std::string& key,
              const std::function<void(http::Response&)>& render);
  // Remembers the voice, quality or season a TV request names for a title.
  void remember_choice(const http::Request& req, const std::string& id);

  using Clock = std::chrono::steady_clock;
  // What the window is to tell the viewer once (a broken state.db kept
  // aside, a folder that cannot be written), handed out by GET /api/notices.
  std::mutex notices_mu_;
  std::vector<Notice> notices_;
  std::mutex openings_mu_;  // the hand-overs and when a window last asked
  std::deque<OpenBody> openings_;
  std::optional<Clock::time_point> window_seen_;
  std::atomic<bool> listened_ = false;
  std::mutex save_mu_;         // one settings save at a time, load to apply
  mutable std::mutex cfg_mu_;  // the live fields of cfg_ (proxy, mirrors, upload, player)
  config::Config cfg_;
  std::string config_path_;
  std::unique_ptr<trackers::Client> trackers_;
  std::shared_ptr<engine::Engine> engine_;
  std::unique_ptr<state::Store> state_;
  std::unique_ptr<catalog::Catalog> catalog_;
  AnswerCache answers_;
  ImageSites image_sites_;
  std::unique_ptr<ImageCache> images_;
  std::unique_ptr<watch::Service> watch_;
  std::unique_ptr<watch::ProgressKeeper> progress_;
  // Ends with the server; the background tasks below run under it.
  Context background_ = Context::background().with_cancel();
  std::jthread updater_, warmer_;
  // The quit hook runs on a thread of its own, after its answer has gone;
  // the server waits for it as it ends.
  TaskGroup quits_;
};

// The access rule in front of every route; next is the route table.
void access_rule(http::Request& req, http::Response& res, const http::Handler& next);

// The choice a request names in its "voice", "quality" and "season" values.
watch::ChoiceQuery choice_query(const http::Request& req);

// The route's {hash}: 40 hex digits in either case.
std::optional<InfoHash> route_hash(const http::Request& req);

// Whether the peer's address is this machine's own (127.0.0.0/8, ::1).
bool loopback(const std::string& ip);

// Whether the request comes from this machine's window (a loopback peer
// with X-Lanto); else answers 403 "forbidden" and says no.
bool own_machine(const http::Request& req, http::Response& res);

// The host part of "host:port"; without a port the text itself, brackets removed.
std::string host_only(std::string_view hostport);
// The host of a Host field that is exactly an IPv4 literal, a bracketed
// IPv6 literal or localhost, with an optional port of digits; else nothing.
std::optional<std::string> strict_host(std::string_view hostport);

// 200, "application/json", the value's JSON text and a line feed.
template <typename T>
void write_json(http::Response& res, const T& v) {
  res.status = 200;
  res.headers.set("Content-Type", "application/json");
  res.body = to_json_line(v);
}

}  // namespace lanto

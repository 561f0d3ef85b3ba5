#include "server/server.hpp"

#include <memory>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "catalog/updater.hpp"
#include "http/server.hpp"
#include "server/json_body.hpp"

namespace lanto {

Result<std::unique_ptr<Server>> Server::create(const config::Config& cfg, const Deps& deps) {
  std::unique_ptr<Server> s(new Server(cfg));
  auto e = engine::Engine::create(cfg);
  if (!e) return fail(e.error());
  s->engine_ = std::move(*e);
  auto st = state::Store::open(state::Store::default_folder());
  if (!st) return fail(st.error());
  s->state_ = std::move(*st);
  if (!s->state_->kept_broken().empty())
    s->notices_.push_back({"state_kept", s->state_->kept_broken()});
  if (s->state_->read_only())
    s->notices_.push_back({"state_read_only", state::Store::default_folder()});
  s->engine_->set_recall([self = s.get()](const InfoHash& h) { return self->recall_torrent(h); });
  s->config_path_ = deps.config_path.empty() ? config::file_path() : deps.config_path;
  httpc::set_proxy(cfg.proxy);  // every outgoing request of this process
  s->trackers_ = std::make_unique<trackers::Client>(
      trackers::Sites::with_env({cfg.rutor_url, cfg.nnm_url}), std::chrono::seconds(20));
  s->watch_ = std::make_unique<watch::Service>(cfg.trackers, *s->trackers_, *s->engine_, *s->state_,
                                               deps.clock);
  s->progress_ = std::make_unique<watch::ProgressKeeper>(
      *s->state_, [w = s->watch_.get()](const std::string& title, const std::string& hash) {
        return w->source_of(title, hash);
      });
  auto cat = catalog::Catalog::open(Context::background(), {deps.catalog_snapshot_gz, ""});
  if (!cat) return fail(cat.error());
  s->catalog_ = std::move(*cat);
  s->image_sites_ = ImageSites::from_env();
  s->images_ = std::make_unique<ImageCache>(64 << 20, ImageCache::default_dir());
  Server* self = s.get();
  s->updater_ = std::jthread([self] {
    catalog::Updater(*self->catalog_, self->cfg_.update_url).update_catalog(self->background_);
  });
  s->warmer_ = std::jthread([self] {
    warm_posters(self->background_, *self->catalog_, *self->images_, self->image_sites_);
  });
  return s;
}

Server::~Server() {
  // The engine may outlive this (a reader's reference): it no longer asks
  // the store, which goes first.
  if (engine_) engine_->set_recall(nullptr);
  background_.cancel();
  if (updater_.joinable()) updater_.join();
  if (warmer_.joinable()) warmer_.join();
  watch_.reset();  // its jobs use the engine, the trackers and the store
}

void Server::routes(http::Router& r) {
  r.handle("GET", "/api/notices", [this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    std::vector<Notice> once;
    {
      std::lock_guard g(notices_mu_);
      once.swap(notices_);  // told once: the next window hears nothing
    }
    write_json(res, once);
  });
  r.handle("GET", "/api/ping", [](http::Request&, http::Response& res) {
    res.headers.set("Content-Type", "text/plain; charset=utf-8");
    res.body = "lanto";
  });
  torrent_routes(r);
  open_routes(r);
  playlist_routes(r);
  media_routes(r);
  search_routes(r);
  state_routes(r);
  catalog_routes(r);
  watch_routes(r);
  tv_routes(r);
  tv_title_routes(r);
  settings_routes(r);
}

config::Config Server::cfg() const {
  std::lock_guard g(cfg_mu_);
  return cfg_;
}

std::optional<InfoHash> route_hash(const http::Request& req) {
  return InfoHash::from_hex(req.param("hash"));
}

http::Handler Server::handler() {
  auto router = std::make_shared<http::Router>();
  routes(*router);
  http::Handler table = [router](http::Request& req, http::Response& res) {
    router->serve(req, res);
  };
  return [table](http::Request& req, http::Response& res) { access_rule(req, res, table); };
}

http::Limits Server::http_limits() {
  http::Limits limits;
  // A .torrent (up to 10 MiB) travels inside the open request's JSON, in
  // base64: from this computer's window alone, so no other device can make
  // each of its connections hold that much.
  limits.large_body_bytes = 15 << 20;
  limits.large_body_allowed = [](std::string_view peer, std::string_view path,
                                 const http::Limits::HeaderLookup& header) {
    return path == "/api/open" && loopback(std::string(peer)) && !header("X-Lanto").empty();
  };
  return limits;
}

Outcome Server::run(const Context& stop) {
  log::info("listening", {{"addr", cfg_.listen}});
  http::Server srv(handler(), http_limits());
  if (auto l = srv.listen(cfg_.listen); !l) return l;
  listened_ = true;
  auto stopping = stop.on_done([&srv] { srv.stop(); });
  return srv.serve();
}

}  // namespace lanto

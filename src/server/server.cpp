#include "server/server.hpp"

#include <memory>

#include "base/log.hpp"
#include "http/server.hpp"

namespace lanto {

Result<std::unique_ptr<Server>> Server::New(const config::Config& cfg) {
  std::unique_ptr<Server> s(new Server(cfg));
  auto e = engine::Engine::New(cfg);
  if (!e) return fail(e.error());
  s->engine_ = std::move(*e);
  auto st = state::Store::Open(state::Store::default_folder());
  if (!st) return fail(st.error());
  s->state_ = std::move(*st);
  s->trackers_ = std::make_unique<trackers::Client>(trackers::Sites::from_env(), std::chrono::seconds(20));
  return s;
}

void Server::routes(http::Router& r) {
  r.handle("GET", "/api/ping", [](http::Request&, http::Response& res) {
    res.headers.set("Content-Type", "text/plain; charset=utf-8");
    res.body = "lanto";
  });
  torrent_routes(r);
  media_routes(r);
  search_routes(r);
  state_routes(r);
}

http::Handler Server::Handler() {
  auto router = std::make_shared<http::Router>();
  routes(*router);
  http::Handler table = [router](http::Request& req, http::Response& res) { router->serve(req, res); };
  return [table](http::Request& req, http::Response& res) { access_rule(req, res, table); };
}

Outcome Server::Run() {
  log::info("listening", {{"addr", cfg_.Listen}});
  http::Server srv(Handler());
  if (auto l = srv.listen(cfg_.Listen); !l) return l;
  return srv.serve();
}

}  // namespace lanto

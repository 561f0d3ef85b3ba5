// Saving a title's choice and the viewer's progress.
#include "server/json_body.hpp"
#include "server/server.hpp"
#include "watch/continue_list.hpp"

namespace lanto {

void Server::state_routes(http::Router& r) {
  r.handle("POST", "/api/title/{id}/prefs", [this](http::Request& req, http::Response& res) {
    auto prefs = decode_prefs(req.body);
    if (!prefs) return http::error(res, Kind::invalid, prefs.error().text());
    if (auto id = check_title_id(req.param("id")); !id) return http::error(res, id.error());
    // Whatever ID the path carries is stored; the title is not looked up.
    auto saved = state_->set_prefs(req.ctx, req.param("id"), *prefs);
    if (!saved) return http::error(res, Kind::io, saved.error().text());
    res.status = 204;
  });

  r.handle("GET", "/api/continue", [this](http::Request& req, http::Response& res) {
    write_json(res, watch::continue_list(req.ctx, *state_, *catalog_, *watch_));
  });

  r.handle("POST", "/api/progress", [this](http::Request& req, http::Response& res) {
    auto p = decode_progress(req.body);
    if (!p || p->title_id.empty()) return http::error(res, Kind::invalid, "bad progress");
    auto saved = progress_->from_player(req.ctx, *p);
    if (!saved) return http::error(res, Kind::io, saved.error().text());
    res.status = 204;
  });
}

}  // namespace lanto

// A title's watch options and the files of its chosen release.
#include "base/decimal.hpp"
#include "base/error_wire.hpp"
#include "server/server.hpp"
#include "watch/play_plan.hpp"

namespace lanto {

watch::ChoiceQuery choice_query(const http::Request& req) {
  watch::ChoiceQuery q;
  if (req.has_query("voice")) q.voice = req.query_value("voice");
  if (req.has_query("quality")) q.quality = req.query_value("quality");
  if (req.has_query("season")) q.season = parse_int_param(req.query_value("season")).value_or(0);
  return q;
}

void Server::watch_routes(http::Router& r) {
  r.handle("GET", "/api/title/{id}/options", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, Kind::not_found, "no such title");
    write_json(res, watch_->compute_options(req.ctx, choice_query(req), *t));
  });

  r.handle("GET", "/api/title/{id}/files", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, Kind::not_found, "no such title");
    auto files = watch_->files_soon(req.ctx, choice_query(req), std::chrono::seconds(100), *t);
    if (!files) return http::error(res, source_failure(files.error()), files.error().text());
    if (!*files) return http::error(res, Kind::unavailable, "the release did not open in time");
    auto plan = watch::play_plan(**files, state_->get_progress(req.ctx, t->id),
                                 state_->episodes(req.ctx, t->id));
    write_json(res, watch::PlannedFiles{**files, plan});
  });
}

}  // namespace lanto

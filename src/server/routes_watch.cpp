// A title's watch options and the files of its chosen release.
#include <algorithm>

#include "base/decimal.hpp"
#include "base/error_wire.hpp"
#include "server/json_body.hpp"
#include "server/server.hpp"
#include "watch/play_plan.hpp"

namespace lanto {

watch::ChoiceQuery choice_query(const http::Request& req) {
  watch::ChoiceQuery q;
  // A word longer than any voice or quality names none (and is never stored).
  auto word = [&](const char* key) -> std::optional<std::string> {
    if (!req.has_query(key)) return std::nullopt;
    std::string v = req.query_value(key);
    if (v.size() > kMostChoiceBytes) return std::nullopt;
    return v;
  };
  q.voice = word("voice");
  q.quality = word("quality");
  if (req.has_query("season")) q.season = parse_int_param(req.query_value("season")).value_or(0);
  if (req.has_query("skip")) {
    std::string list = req.query_value("skip");
    for (size_t at = 0; at <= list.size();) {
      size_t comma = std::min(list.find(',', at), list.size());
      q.skip.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return q;
}

// Skipped releases are named by their info-hashes, made lower case here;
// false when one is not an info-hash.
bool normalize_skip(watch::ChoiceQuery& q) {
  for (std::string& h : q.skip) {
    auto hash = InfoHash::from_hex(h);
    if (!hash) return false;
    h = hash->hex();
  }
  return true;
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
    watch::ChoiceQuery q = choice_query(req);
    if (!normalize_skip(q))
      return http::error(res, Kind::invalid, "skip: not a list of info-hashes");
    auto files = watch_->files_soon(req.ctx, q, std::chrono::seconds(100), *t);
    if (!files) return http::error(res, source_failure(files.error()), files.error().text());
    if (!*files) return http::error(res, Kind::unavailable, "the release did not open in time");
    auto plan = watch::play_plan(**files, state_->get_progress(req.ctx, t->id),
                                 state_->episodes(req.ctx, t->id));
    write_json(res, watch::PlannedFiles{**files, plan});
  });
}

}  // namespace lanto

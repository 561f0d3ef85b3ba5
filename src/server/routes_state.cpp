// Saving a title's choice and the viewer's progress.
#include "server/json_body.hpp"
#include "server/server.hpp"
#include "watch/continue_list.hpp"

namespace lanto {

namespace {

// Any field of the wrong type makes the whole body unreadable.
Result<state::Progress> decode_progress(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  auto id = string_field(*j, "title_id");
  auto hash = string_field(*j, "hash");
  auto file = number_field(*j, "file");
  auto season = number_field(*j, "season");
  auto episode = number_field(*j, "episode");
  auto pos = number_field(*j, "position");
  auto dur = number_field(*j, "duration");
  if (!id || !hash || !file || !season || !episode || !pos || !dur)
    return fail("bad progress", Kind::invalid);
  auto fin = j->find("finished");
  bool finished = fin != j->end() && fin->is_boolean() && fin->get<bool>();
  if (fin != j->end() && !fin->is_null() && !fin->is_boolean())
    return fail("bad progress", Kind::invalid);
  return state::Progress{*id,
                         *hash,
                         static_cast<int>(*file),
                         static_cast<int>(*season),
                         static_cast<int>(*episode),
                         *pos,
                         *dur,
                         finished,
                         0};
}

}  // namespace

void Server::state_routes(http::Router& r) {
  r.handle("POST", "/api/title/{id}/prefs", [this](http::Request& req, http::Response& res) {
    auto j = parse_json_body(req.body);
    if (!j) return http::error(res, 400, j.error().text());
    auto voice = string_field(*j, "voice");
    if (!voice) return http::error(res, 400, voice.error().text());
    auto quality = string_field(*j, "quality");
    if (!quality) return http::error(res, 400, quality.error().text());
    auto season = number_field(*j, "season");
    if (!season) return http::error(res, 400, season.error().text());
    // Whatever ID the path carries is stored; the title is not looked up.
    auto saved =
        state_->set_prefs(req.ctx, req.param("id"), {*voice, *quality, static_cast<int>(*season)});
    if (!saved) return http::error(res, 500, saved.error().text());
    res.status = 204;
  });

  r.handle("GET", "/api/continue", [this](http::Request& req, http::Response& res) {
    write_json(res, watch::continue_list(req.ctx, *state_, *catalog_));
  });

  r.handle("POST", "/api/progress", [this](http::Request& req, http::Response& res) {
    auto p = decode_progress(req.body);
    if (!p || p->title_id.empty()) return http::error(res, 400, "bad progress");
    auto saved = state_->set_progress(req.ctx, *p);
    if (!saved) return http::error(res, 500, saved.error().text());
    res.status = 204;
  });
}

}  // namespace lanto

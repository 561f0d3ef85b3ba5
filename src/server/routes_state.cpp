// Saving a title's choice and the viewer's progress.
#include "server/json_body.hpp"
#include "server/server.hpp"

namespace lanto {

namespace {

// A number field that may be missing (0) but must be a number when present.
Result<double> number_field(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0.0;
  if (!it->is_number()) return fail(std::string("field \"") + key + "\": cannot decode " + it->type_name() + " into a number", Kind::invalid);
  return it->get<double>();
}

Result<state::Progress> decode_progress(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("not an object", Kind::invalid);
  state::Progress p;
  auto id = string_field(*j, "title_id");
  auto hash = string_field(*j, "hash");
  auto file = number_field(*j, "file");
  auto season = number_field(*j, "season");
  auto episode = number_field(*j, "episode");
  auto pos = number_field(*j, "position");
  auto dur = number_field(*j, "duration");
  for (const Error* e : {id ? nullptr : &id.error(), hash ? nullptr : &hash.error(), file ? nullptr : &file.error(),
                         season ? nullptr : &season.error(), episode ? nullptr : &episode.error(),
                         pos ? nullptr : &pos.error(), dur ? nullptr : &dur.error()}) {
    if (e) return fail(*e);
  }
  auto fin = j->find("finished");
  if (fin != j->end() && !fin->is_null() && !fin->is_boolean()) return fail("field \"finished\": not a boolean", Kind::invalid);
  p.TitleID = *id;
  p.Hash = *hash;
  p.File = static_cast<int>(*file);
  p.Season = static_cast<int>(*season);
  p.Episode = static_cast<int>(*episode);
  p.Position = *pos;
  p.Duration = *dur;
  p.Finished = fin != j->end() && fin->is_boolean() && fin->get<bool>();
  return p;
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
    auto saved = state_->SetPrefs(req.ctx, req.param("id"), {*voice, *quality, static_cast<int>(*season)});
    if (!saved) return http::error(res, 500, saved.error().text());
    res.status = 204;
  });

  r.handle("POST", "/api/progress", [this](http::Request& req, http::Response& res) {
    auto p = decode_progress(req.body);
    if (!p || p->TitleID.empty()) return http::error(res, 400, "bad progress");
    auto saved = state_->SetProgress(req.ctx, *p);
    if (!saved) return http::error(res, 500, saved.error().text());
    res.status = 204;
  });
}

}  // namespace lanto

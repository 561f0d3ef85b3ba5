// The TV's title page, its choice lists and the play redirect.
#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "server/server.hpp"
#include "server/tv_answer.hpp"
#include "tv/title.hpp"

namespace lanto {

void Server::remember_choice(const http::Request& req, const std::string& id) {
  auto q = choice_query(req);
  if (!q.voice && !q.quality && !q.season) return;
  watch::Choice c = watch::choice_from(state_->get_prefs(req.ctx, id), q);
  if (auto saved = state_->set_prefs(req.ctx, id, {c.voice, c.quality, c.season}); !saved)
    log::warn("choice not saved", {{"title", id}, {"err", saved.error()}});
}

void Server::tv_title_routes(http::Router& r) {
  r.handle("GET", "/msx/title/{id}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    auto t = catalog_->get(req.ctx, id);
    if (!t) return write_tv(res, tv::not_found());
    remember_choice(req, id);
    watch::Options o = watch_->compute_options(req.ctx, {}, *t);
    if (!o.found) return write_tv(res, tv::title_page(tv_base_url(req), req.path, *t, o, nullptr));
    auto soon = watch_->files_soon(req.ctx, {}, std::chrono::seconds(6), *t);
    write_tv(res, tv::title_page(tv_base_url(req), req.path, *t, o, &soon,
                                 state_->episodes(req.ctx, id)));
  });

  r.handle("GET", "/msx/choose/{id}/{what}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    std::string what = req.param("what");
    auto t = catalog_->get(req.ctx, id);
    if (!t) return write_tv(res, tv::not_found());
    watch::Options o = watch_->compute_options(req.ctx, {}, *t);
    std::string files_choice;  // what the opened release offers, when the list is ready at once
    if ((what == "voice" && o.selected.voice.empty()) ||
        (what == "quality" && o.selected.quality.empty())) {
      auto soon = watch_->files_soon(req.ctx, {}, std::chrono::milliseconds(50), *t);
      if (soon && *soon)
        files_choice = what == "voice" ? (*soon)->chosen.voice : (*soon)->chosen.quality;
    }
    write_tv(res, tv::choose_list(tv_base_url(req), id, what, o, files_choice));
  });

  r.handle("GET", "/msx/play/{id}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    std::string hash = req.query_value("hash");
    auto file = parse_int_param(req.query_value("file"));
    auto own = torrent_of_title(id);
    bool known = own ? state_->torrent_name(req.ctx, own->hex()).has_value()
                     : catalog_->get(req.ctx, id).has_value();
    if (!known || hash.size() != 40 || !file)
      return http::error(res, Kind::not_found, "404 page not found");
    state::Progress p;
    p.title_id = id;
    p.hash = hash;
    p.file = *file;
    p.season = parse_int_param(req.query_value("season")).value_or(0);
    p.episode = parse_int_param(req.query_value("episode")).value_or(0);
    // The episode's own row keeps where it stopped, whichever release it was in.
    for (const auto& old : state_->episodes(req.ctx, id)) {
      if (!state::same_episode(old, p) || old.finished) continue;
      p.position = old.position;
      p.duration = old.duration;
      p.fraction = old.fraction;
    }
    // The TV plays on either way; a lost start is only logged (by the keeper).
    (void)progress_->pressed(req.ctx, p);
    res.status = 302;
    // The hash goes into a header: escaped, so no byte of it can end the line.
    res.headers.set("Location", fmt::format("{}/stream/{}/{}", tv_base_url(req),
                                            text::path_segment_escape(hash), *file));
  });
}

}  // namespace lanto

// The TV's title page, its choice lists and the play redirect.
#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "server/msx_title.hpp"
#include "server/params.hpp"
#include "server/server.hpp"

namespace lanto {

using msx::Json;

namespace msx {

std::string lowerFirst(const std::string& s) {
  if (s.empty()) return s;
  auto first = utf8::decode(s);
  if (!first.valid || first.len >= s.size()) return s;
  auto second = utf8::decode(std::string_view(s).substr(first.len));
  bool upper = utf8::lower_rune(first.rune) != first.rune;
  bool second_upper = second.valid && utf8::lower_rune(second.rune) != second.rune;
  if (!upper || second_upper) return s;
  std::string out;
  utf8::append_rune(out, utf8::lower_rune(first.rune));
  return out + s.substr(first.len);
}

std::string shortRunes(const std::string& s, size_t n) {
  if (utf8::rune_count(s) <= n) return s;
  size_t i = 0;
  for (size_t k = 0; k + 1 < n && i < s.size(); ++k)
    i += utf8::decode(std::string_view(s).substr(i)).len;
  return std::string(text::trim(std::string_view(s).substr(0, i))) + "…";
}

std::string facts_line(const catalog::Title& t) {
  std::vector<std::string> parts;
  if (t.Year > 0) parts.push_back(std::to_string(t.Year));
  parts.push_back(kind_label(t.Kind));
  if (!t.Genres.empty()) {
    std::string g;
    for (size_t i = 0; i < t.Genres.size() && i < 3; ++i)
      g += (i ? ", " : "") + lowerFirst(t.Genres[i]);
    parts.push_back(g);
  }
  if (t.Rating > 0) parts.push_back(fmt::format("★ {:.1f}", t.Rating));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
  return out;
}

std::string playURL(const std::string& base, const std::string& id, const std::string& hash,
                    const File& f) {
  return fmt::format("{}/msx/play/{}?hash={}&file={}&season={}&episode={}", base,
                     text::path_segment_escape(id), hash, f.ID, f.Season, f.Episode);
}

std::string background_url(const std::string& base, const catalog::Title& t) {
  if (!t.Backdrop.empty()) return base + "/img/w1280" + t.Backdrop;
  if (!t.Poster.empty()) return base + "/img/w500" + image_key_path(t.Poster);
  return "";
}

// The file the play button plays: the film, else the episode to go on with.
namespace {

const File* file_to_play(const Files& f, const std::optional<state::Progress>& resume) {
  if (f.Movie) return &*f.Movie;
  if (f.Episodes.empty()) return nullptr;
  if (resume && resume->Hash == f.Hash) {
    for (size_t k = 0; k < f.Episodes.size(); ++k) {
      if (f.Episodes[k].ID != resume->File) continue;
      if (resume->Finished && k + 1 < f.Episodes.size()) return &f.Episodes[k + 1];
      return &f.Episodes[k];
    }
  }
  return &f.Episodes.front();
}

}  // namespace

Json title_page(const std::string& base, const std::string& path, const catalog::Title& t,
                const Options& o, const Result<std::optional<Files>>* soon) {
  const std::string& id = t.ID;
  Json first = Json::array();
  first.push_back({{"type", "space"}, {"layout", "0,0,12,1"}, {"titleFooter", facts_line(t)}});
  first.push_back({{"type", "space"},
                   {"layout", "0,1,10,2"},
                   {"text", shortRunes(t.Overview, 360)},
                   {"truncation", "text"}});
  auto document = [&](Json pages) {
    return Json{{"type", "pages"},
                {"headline", t.Name},
                {"background", background_url(base, t)},
                {"pages", std::move(pages)}};
  };
  auto page = [](Json items) {
    Json p = Json::object();
    p["items"] = std::move(items);
    return p;
  };
  if (!o.Found || !soon) {
    first.push_back(
        {{"type", "space"},
         {"layout", "0,3,12,1"},
         {"title", o.Failed.empty() ? "Этого пока нет в хорошем качестве. Загляните позже."
                                    : "Источники сейчас недоступны — попробуйте позже."}});
    return document(Json::array({page(first)}));
  }
  bool ready = !*soon || (*soon)->has_value();
  const Files* files = *soon && **soon ? &***soon : nullptr;
  std::string reload = "replace:content:" + base + path;
  std::string voice =
      files ? files->Chosen.Voice : (o.Selected.Voice.empty() ? o.Picked.Voice : o.Selected.Voice);
  std::string quality = files
                            ? files->Chosen.Quality
                            : (o.Selected.Quality.empty() ? o.Picked.Quality : o.Selected.Quality);

  int col = 3;
  const File* play = files ? file_to_play(*files, o.Resume) : nullptr;
  if (!files) {
    first.push_back({{"type", "button"},
                     {"layout", "0,3,6,1"},
                     {"focus", true},
                     {"label", ready ? "{ico:refresh} Не загрузилось. Повторить"
                                     : "{ico:refresh} Видео готовится… Обновить"},
                     {"action", reload}});
    col = 6;
  } else if (play) {
    bool resumed = play->Episode >= 1 && o.Resume && o.Resume->Hash == files->Hash;
    std::string label = resumed ? fmt::format("Смотреть · серия {}", play->Episode) : "Смотреть";
    std::string player = resumed ? fmt::format("{} · серия {}", t.Name, play->Episode) : t.Name;
    first.push_back({{"type", "button"},
                     {"layout", "0,3,3,1"},
                     {"label", "{ico:play-arrow} " + label},
                     {"action", "video:" + playURL(base, id, files->Hash, *play)},
                     {"color", "msx-violet"},
                     {"playerLabel", player},
                     {"focus", true}});
  } else {
    first.push_back({{"type", "space"},
                     {"layout", "0,3,6,1"},
                     {"title", "Здесь нет видео — выберите другую озвучку или качество"}});
    col = 6;  // the notice is six cells wide: buttons go after it, not over it
  }
  auto choice_button = [&](const char* what, const std::string& label) {
    if (col >= 12) return;
    first.push_back({{"type", "button"},
                     {"layout", fmt::format("{},3,3,1", col)},
                     {"label", label},
                     {"action", "panel:" + base + "/msx/choose/" + text::path_segment_escape(id) +
                                    "/" + what}});
    col += 3;
  };
  if (!voice.empty() && o.Voices.size() > 1) choice_button("voice", "Озвучка: " + voice);
  if (!quality.empty() && o.Qualities.size() > 1) choice_button("quality", "Качество: " + quality);
  if (t.Kind != "movie" && o.Seasons.size() > 1)
    choice_button("season", fmt::format("Сезон {}", o.Selected.Season));

  Json pages = Json::array();
  if (!files || t.Kind == "movie") {
    pages.push_back(page(first));
    return document(pages);
  }
  Json items = first;
  int row = 4;
  for (size_t j = 0; j < files->Episodes.size(); ++j) {
    const File& e = files->Episodes[j];
    if (j > 0 && j % 6 == 0 && ++row == 6) {
      pages.push_back(page(std::move(items)));
      items = Json::array();
      row = 0;
    }
    Json b = {{"type", "button"},
              {"layout", fmt::format("{},{},2,1", 2 * (j % 6), row)},
              {"label", fmt::format("Серия {}", e.Episode)},
              {"action", "video:" + playURL(base, id, files->Hash, e)},
              {"playerLabel", fmt::format("{} · серия {}", t.Name, e.Episode)}};
    if (o.Resume && o.Resume->Hash == files->Hash && o.Resume->File == e.ID) {
      b["stamp"] = o.Resume->Finished ? "{ico:check}" : "{ico:play-arrow}";
      b["stampColor"] = "msx-violet";
    }
    items.push_back(std::move(b));
  }
  pages.push_back(page(std::move(items)));
  return document(pages);
}

Json choose_list(const std::string& base, const std::string& id, const std::string& what,
                 const Options& o, const std::string& files_choice) {
  std::string headline;
  std::vector<std::string> values;
  std::string current;
  if (what == "voice") {
    headline = "Озвучка", values = o.Voices, current = o.Selected.Voice;
  } else if (what == "quality") {
    headline = "Качество", values = o.Qualities, current = o.Selected.Quality;
  } else if (what == "season") {
    headline = "Сезон";
    for (int s : o.Seasons) values.push_back(std::to_string(s));
    current = std::to_string(o.Selected.Season);
  }
  if (current.empty()) current = files_choice;
  Json items = Json::array();
  for (const auto& v : values) {
    Json e = {
        {"label", what == "season" ? "Сезон " + v : v},
        {"action", "[back|replace:content:" + base + "/msx/title/" + text::path_segment_escape(id) +
                       "?" + what + "=" + text::form_escape(v) + "]"}};
    if (v == current) {
      e["focus"] = true;
      e["stamp"] = "{ico:check}";
    }
    items.push_back(std::move(e));
  }
  return {{"type", "list"},
          {"headline", headline},
          {"template", {{"type", "button"}, {"layout", "0,0,8,1"}}},
          {"items", items}};
}

}  // namespace msx

void Server::titleQuery(const http::Request& req, const std::string& id) {
  auto q = ChoiceQuery::from(req);
  if (!q.voice && !q.quality && !q.season) return;
  Choice c = choiceFrom(state_->GetPrefs(req.ctx, id), q);
  (void)state_->SetPrefs(req.ctx, id, {c.Voice, c.Quality, c.Season});
}

void Server::msx_title_routes(http::Router& r) {
  r.handle("GET", "/msx/title/{id}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    auto t = catalog_->Get(req.ctx, id);
    if (!t) return msx::msxJSON(res, msx::not_found());
    titleQuery(req, id);
    Options o = computeOptions(req.ctx, {}, *t);
    if (!o.Found)
      return msx::msxJSON(res, msx::title_page(msx::base_url(req), req.path, *t, o, nullptr));
    auto soon = filesSoon(req.ctx, {}, std::chrono::seconds(6), *t);
    msx::msxJSON(res, msx::title_page(msx::base_url(req), req.path, *t, o, &soon));
  });

  r.handle("GET", "/msx/choose/{id}/{what}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    std::string what = req.param("what");
    auto t = catalog_->Get(req.ctx, id);
    if (!t) return msx::msxJSON(res, msx::not_found());
    Options o = computeOptions(req.ctx, {}, *t);
    std::string files_choice;  // what the opened release offers, when the list is ready at once
    if ((what == "voice" && o.Selected.Voice.empty()) ||
        (what == "quality" && o.Selected.Quality.empty())) {
      auto soon = filesSoon(req.ctx, {}, std::chrono::milliseconds(50), *t);
      if (soon && *soon)
        files_choice = what == "voice" ? (*soon)->Chosen.Voice : (*soon)->Chosen.Quality;
    }
    msx::msxJSON(res, msx::choose_list(msx::base_url(req), id, what, o, files_choice));
  });

  r.handle("GET", "/msx/play/{id}", [this](http::Request& req, http::Response& res) {
    std::string id = req.param("id");
    std::string hash = req.query_value("hash");
    auto file = parse_int_param(req.query_value("file"));
    if (!catalog_->Get(req.ctx, id) || hash.size() != 40 || !file)
      return http::error(res, 404, "404 page not found");
    state::Progress p;
    p.TitleID = id;
    p.Hash = hash;
    p.File = *file;
    p.Season = parse_int_param(req.query_value("season")).value_or(0);
    p.Episode = parse_int_param(req.query_value("episode")).value_or(0);
    if (auto old = state_->GetProgress(req.ctx, id);
        old && old->Hash == hash && old->File == *file && !old->Finished) {
      p.Position = old->Position;
      p.Duration = old->Duration;
    }
    (void)state_->SetProgress(req.ctx, p);
    res.status = 302;
    // The hash goes into a header: escaped, so no byte of it can end the line.
    res.headers.set("Location", fmt::format("{}/stream/{}/{}", msx::base_url(req),
                                            text::path_segment_escape(hash), *file));
  });
}

}  // namespace lanto

// The TV's start document, menu, home, browse and search pages, and the logo.
#include <fmt/format.h>

#include "base/text.hpp"
#include "server/continue_list.hpp"
#include "server/msx_docs.hpp"
#include "server/server.hpp"

extern "C" const char lanto_logo_png_begin[];
extern "C" const char lanto_logo_png_end[];

namespace lanto {

using msx::Json;

namespace {

Json menu_entry(const char* icon, const char* label, const std::string& data) {
  return {{"icon", icon}, {"label", label}, {"data", data}};
}

}  // namespace

void Server::msx_routes(http::Router& r) {
  r.handle("GET", "/msx/start.json", [](http::Request& req, http::Response& res) {
    msx::msx_json(res, {{"name", "lanto"},
                        {"version", "1.0"},
                        {"parameter", "menu:" + msx::base_url(req) + "/msx/menu.json"}});
  });

  r.handle("GET", "/msx/menu.json", [](http::Request& req, http::Response& res) {
    std::string base = msx::base_url(req);
    std::string search =
        "request:interaction:" + base +
        "/msx/search?q={INPUT}|search:2|ru|Поиск||||Фильм, сериал или аниме|Название@" +
        msx::kInputPlugin;
    Json home = menu_entry("home", "Главная", base + "/msx/home.json");
    home["focus"] = true;
    Json menu = Json::array({menu_entry("search", "Поиск", search), home,
                             menu_entry("movie", "Фильмы", base + "/msx/browse/movie"),
                             menu_entry("tv", "Сериалы", base + "/msx/browse/tv"),
                             menu_entry("animation", "Аниме", base + "/msx/browse/anime")});
    msx::msx_json(res, {{"headline", "lanto"}, {"logo", base + "/img/logo"}, {"menu", menu}});
  });

  r.handle("GET", "/msx/home.json", [this](http::Request& req, http::Response& res) {
    std::string base = msx::base_url(req);
    Json pages = Json::array();
    auto cont = continue_list(req.ctx, *state_, *catalog_);
    if (!cont.empty()) {
      std::vector<Json> items;
      for (size_t i = 0; i < cont.size() && i < 6; ++i) {
        const auto& p = cont[i].progress;
        Json item =
            msx::poster_item(base, p.duration > 0 ? p.position / p.duration : 0, cont[i].title);
        if (p.episode > 0) item["titleFooter"] = fmt::format("Серия {}", p.episode);
        items.push_back(std::move(item));
      }
      pages.push_back(
          msx::shelf(Json::array({msx::heading("Продолжить просмотр")}), std::move(items)));
    }
    if (auto shelves = catalog_->home(req.ctx, 12)) {
      for (const auto& s : *shelves)
        for (auto& page : msx::grid(base, Json::array({msx::heading(s.name)}), s.titles, 2))
          pages.push_back(page);
    }
    // With nothing to show the TV gets null pages, as an empty home has.
    msx::msx_json(res, msx::pages_document("Главная", pages.empty() ? Json(nullptr) : pages));
  });

  r.handle("GET", "/msx/browse/{kind}", [this](http::Request& req, http::Response& res) {
    std::string base = msx::base_url(req);
    std::string kind = req.param("kind");
    std::string sort = req.query_value("sort");
    std::string headline = kind == "movie"   ? "Фильмы"
                           : kind == "tv"    ? "Сериалы"
                           : kind == "anime" ? "Аниме"
                                             : "";
    Json head = Json::array();
    const std::pair<const char*, const char*> sorts[] = {
        {"pop", "Популярные"}, {"rating", "С высоким рейтингом"}, {"year", "Новые"}};
    for (int i = 0; i < 3; ++i) {
      Json b = {{"type", "button"},
                {"layout", fmt::format("{},0,4,1", 4 * i)},
                {"label", sorts[i].second},
                {"action",
                 "replace:content:" + base + "/msx/browse/" + kind + "?sort=" + sorts[i].first}};
      if (sort == sorts[i].first || (sort.empty() && i == 0)) b["color"] = "msx-violet";
      head.push_back(std::move(b));
    }
    auto titles = catalog_->browse(req.ctx, {.kind = kind, .sort = sort, .limit = 120});
    msx::msx_json(res, msx::pages_document(headline, msx::grid(base, head, titles, 20)));
  });

  r.handle("GET", "/msx/search", [this](http::Request& req, http::Response& res) {
    std::string base = msx::base_url(req);
    std::string q(text::trim(req.query_value("q")));
    auto found = catalog_->search(req.ctx, q, 60);
    std::string title = found.empty()
                            ? "По запросу «" + q + "» ничего не нашлось. Попробуйте написать иначе."
                            : fmt::format("Найдено: {}", found.size());
    msx::msx_json(
        res, msx::pages_document("Поиск: «" + q + "»",
                                 msx::grid(base, Json::array({msx::heading(title)}), found, 10)));
  });

  r.handle("GET", "/img/logo", [](http::Request&, http::Response& res) {
    res.status = 200;
    res.headers.set("Content-Type", "image/png");
    res.body.assign(lanto_logo_png_begin,
                    static_cast<size_t>(lanto_logo_png_end - lanto_logo_png_begin));
  });
}

}  // namespace lanto

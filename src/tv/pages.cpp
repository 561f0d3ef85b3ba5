#include "tv/pages.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/own_torrents.hpp"
#include "tv/title.hpp"

namespace lanto::tv {

namespace {

Json menu_entry(const char* icon, const char* label, const std::string& data) {
  return {{"icon", icon}, {"label", label}, {"data", data}};
}

}  // namespace

Json start_document(const std::string& base) {
  return {{"name", "lanto"}, {"version", "1.0"}, {"parameter", "menu:" + base + "/msx/menu.json"}};
}

Json menu_document(const std::string& base) {
  std::string search =
      "request:interaction:" + base +
      "/msx/search?q={INPUT}|search:2|ru|Поиск||||Фильм, сериал или аниме|Название@" + kInputPlugin;
  Json home = menu_entry("home", "Главная", base + "/msx/home.json");
  home["focus"] = true;
  Json menu = Json::array({menu_entry("search", "Поиск", search), home,
                           menu_entry("movie", "Фильмы", base + "/msx/browse/movie"),
                           menu_entry("tv", "Сериалы", base + "/msx/browse/tv"),
                           menu_entry("animation", "Аниме", base + "/msx/browse/anime")});
  return {{"headline", "lanto"}, {"logo", base + "/img/logo"}, {"menu", menu}};
}

Json home_page(const std::string& base, const std::vector<watch::ContinueItem>& continue_items,
               const std::vector<catalog::ShelfView>& shelves) {
  Json pages = Json::array();
  if (!continue_items.empty()) {
    std::vector<Json> items;
    for (size_t i = 0; i < continue_items.size() && i < 6; ++i) {
      const auto& c = continue_items[i];
      // The next episode, once the last one is finished, is not begun.
      Json item = poster_item(base, c.next ? 0 : state::watched_part(c.progress), c.title);
      int episode = c.next ? c.next->episode : c.progress.episode;
      if (episode > 0) item["titleFooter"] = fmt::format("Серия {}", episode);
      // A torrent of the viewer's own has no title page: it plays on at once.
      if (torrent_of_title(c.title.id)) {
        watch::File f;
        f.id = c.progress.file;
        f.season = c.progress.season;
        f.episode = c.progress.episode;
        item["action"] = "video:" + play_url(base, c.title.id, c.progress.hash, f);
        if (episode == 0) item["titleFooter"] = "Раздача";
      }
      items.push_back(std::move(item));
    }
    pages.push_back(shelf(Json::array({heading("Продолжить просмотр")}), std::move(items)));
  }
  for (const auto& s : shelves)
    for (auto& page : grid(base, Json::array({heading(s.name)}), s.titles, 2))
      pages.push_back(page);
  // With nothing to show the TV gets null pages, as an empty home has.
  return pages_document("Главная", pages.empty() ? Json(nullptr) : pages);
}

Json browse_page(const std::string& base, const std::string& kind, const std::string& sort,
                 const std::vector<catalog::Title>& titles) {
  std::string headline;  // none for a kind the catalog does not have
  if (auto k = parse_title_kind(kind)) {
    switch (*k) {
      case TitleKind::movie:
        headline = "Фильмы";
        break;
      case TitleKind::tv:
        headline = "Сериалы";
        break;
      case TitleKind::anime:
        headline = "Аниме";
        break;
    }
  }
  Json head = Json::array();
  const std::pair<const char*, const char*> sorts[] = {
      {"pop", "Популярные"}, {"rating", "С высоким рейтингом"}, {"year", "Новые"}};
  for (int i = 0; i < 3; ++i) {
    Json b = {{"type", "button"},
              {"layout", fmt::format("{},0,4,1", 4 * i)},
              {"label", sorts[i].second},
              {"action", replace_content(
                             fmt::format("{}/msx/browse/{}?sort={}", base, kind, sorts[i].first))}};
    if (sort == sorts[i].first || (sort.empty() && i == 0)) b["color"] = "msx-violet";
    head.push_back(std::move(b));
  }
  Json doc = pages_document(headline, grid(base, head, titles, 20));
  doc["flag"] = kReplaceFlag;  // the sort buttons replace this page
  return doc;
}

Json search_page(const std::string& base, const std::string& query,
                 const std::vector<catalog::Title>& found) {
  std::string title =
      found.empty() ? "По запросу «" + query + "» ничего не нашлось. Попробуйте написать иначе."
                    : fmt::format("Найдено: {}", found.size());
  return pages_document("Поиск: «" + query + "»",
                        grid(base, Json::array({heading(title)}), found, 10));
}

}  // namespace lanto::tv

// The TV documents' building blocks and the title page, from made-up options
// and file lists.
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "catalog/fixture.hpp"
#include "msx_schema.hpp"
#include "tv/title.hpp"

namespace lanto::tv {
namespace {

const std::string kBase = "http://192.168.1.20:9200";

catalog::Title film() {
  auto t = catalog::title("m1", "movie", "Большой Лебовски", "The Big Lebowski", 1998, 8.1, 5000,
                          40, {"Комедия", "Криминал", "Драма", "Триллер"});
  t.overview = "Чувака принимают за миллионера.";
  return t;
}

std::string dump(const Json& j) {
  JsonWriter w;
  write_json(w, j);
  return w.take();
}

TEST(PosterItem, Table) {
  auto t = film();
  EXPECT_EQ(
      dump(poster_item(kBase, 0, t)),
      R"({"title":"Большой Лебовски","titleFooter":"1998 · фильм","action":"content:http://192.168.1.20:9200/msx/title/m1",)"
      R"("imageFiller":"cover","icon":"movie","badge":"8.1","badgeColor":"msx-green"})");
  struct Case {
    double rating;
    const char* color;  // nullptr: no badge
  } cases[] = {{7.5, "msx-green"}, {6.0, "msx-yellow"}, {5.9, "msx-gray"}, {0, nullptr}};
  for (const auto& c : cases) {
    t.rating = c.rating;
    Json item = poster_item(kBase, 0, t);
    if (c.color)
      EXPECT_EQ(item["badgeColor"], c.color) << c.rating;
    else
      EXPECT_FALSE(item.contains("badge")) << c.rating;
  }
  auto anime = catalog::title("a/1 x", "anime", "Без года");
  anime.poster = "shiki:/system/animes/original/1.jpg";
  Json a = poster_item(kBase, 0.25, anime);
  EXPECT_EQ(a["titleFooter"], "аниме");
  EXPECT_EQ(a["image"], kBase + "/img/w342/shiki:/system/animes/original/1.jpg");
  EXPECT_FALSE(a.contains("icon"));
  EXPECT_EQ(a["action"], "content:" + kBase + "/msx/title/a%2F1%20x");
  EXPECT_EQ(a["progress"], 0.25);
  EXPECT_EQ(a["progressColor"], "msx-violet");
}

TEST(Grid, ThirteenTitlesMakeThreePages) {
  std::vector<catalog::Title> ts;
  for (int i = 0; i < 13; ++i) ts.push_back(catalog::title("m" + std::to_string(i), "movie", "Т"));
  Json head = Json::array({heading("Заголовок")});
  Json pages = grid(kBase, head, ts, 20);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0]["items"].size(), 7u);
  EXPECT_EQ(pages[0]["items"][0]["type"], "space");
  EXPECT_EQ(pages[1]["items"].size(), 6u);
  EXPECT_EQ(pages[2]["items"].size(), 1u);
  for (const auto& page : pages) {
    int i = 0;
    for (const auto& item : page["items"]) {
      if (item.contains("type") && item["type"] == "space") continue;
      EXPECT_EQ(item["layout"], std::to_string(2 * i++) + ",1,2,4");
      EXPECT_EQ(item["type"], "separate");  // from the shared template
      EXPECT_EQ(item["truncation"], "title|titleFooter");
    }
  }
  EXPECT_EQ(grid(kBase, head, ts, 2).size(), 2u);
  Json empty = grid(kBase, head, {}, 20);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0]["items"], head);
}

TEST(Texts, LowerFirstShortRunesFacts) {
  EXPECT_EQ(lower_first("Комедия"), "комедия");
  EXPECT_EQ(lower_first("НФ и Фэнтези"), "НФ и Фэнтези");
  EXPECT_EQ(lower_first("драма"), "драма");
  EXPECT_EQ(lower_first("Я"), "Я");
  EXPECT_EQ(lower_first(""), "");
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "ж";
  std::string cut = text::shorten(long_text, 360);
  EXPECT_EQ(utf8::rune_count(cut), 360u);
  EXPECT_TRUE(cut.ends_with("ж…"));
  EXPECT_EQ(text::shorten("коротко", 360), "коротко");
  EXPECT_EQ(text::shorten("аб вг", 4), "аб…");  // trimmed before the ellipsis
  EXPECT_EQ(facts_line(film()), "1998 · фильм · комедия, криминал, драма · ★ 8.1");
  EXPECT_EQ(facts_line(catalog::title("x", "tv", "Т", "", 0, 7)), "сериал · ★ 7.0");
}

Options found_options(TitleKind kind) {
  Options o;
  o.kind = kind;
  o.found = true;
  o.voices = {"Дубляж", "LostFilm"};
  o.qualities = {"1080p", "720p"};
  o.selected = {"", "", 1};
  o.picked = {"Дубляж", "1080p", 1};
  return o;
}

Files series_files(int episodes) {
  Files f;
  f.hash = *InfoHash::from_hex(std::string(40, 'a'));
  for (int i = 1; i <= episodes; ++i)
    f.episodes.push_back({i - 1, 1, i, "Серия " + std::to_string(i), 100});
  f.chosen = {"LostFilm", "720p", 1};
  return f;
}

TEST(TitlePage, OpeningShowsRefreshAndTwoChoiceButtons) {
  auto t = catalog::title("t1", "tv", "Шоу");
  Options o = found_options(TitleKind::tv);
  o.seasons = {1, 2};
  Result<std::optional<Files>> soon = std::optional<Files>();
  Json doc = title_page(kBase, "/msx/title/t1", t, o, &soon);
  EXPECT_EQ(doc["flag"], "lanto") << "the reload and the choice lists replace this page";
  Json items = doc["pages"][0]["items"];
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(
      dump(items[2]),
      R"({"type":"button","layout":"0,3,6,1","focus":true,"label":"{ico:refresh} Видео готовится… Обновить",)"
      R"("action":"replace:content:lanto:http://192.168.1.20:9200/msx/title/t1"})");
  EXPECT_EQ(items[3]["layout"], "6,3,3,1");
  EXPECT_EQ(items[3]["label"], "Озвучка: Дубляж");  // nothing selected: the picked voice
  EXPECT_EQ(items[4]["layout"], "9,3,3,1");
  EXPECT_EQ(items[4]["action"], "panel:" + kBase + "/msx/choose/t1/quality");
  EXPECT_EQ(doc["background"], "");

  Result<std::optional<Files>> failed = fail("no video in the release");
  EXPECT_EQ(title_page(kBase, "/msx/title/t1", t, o, &failed)["pages"][0]["items"][2]["label"],
            "{ico:refresh} Не загрузилось. Повторить");
}

TEST(TitlePage, NothingFound) {
  Options o;
  o.kind = TitleKind::movie;
  Json doc = title_page(kBase, "/msx/title/m1", film(), o, nullptr);
  EXPECT_EQ(doc["pages"][0]["items"][2]["title"],
            "Этого пока нет в хорошем качестве. Загляните позже.");
  o.failed = {"RuTor"};
  doc = title_page(kBase, "/msx/title/m1", film(), o, nullptr);
  EXPECT_EQ(doc["pages"][0]["items"][2]["title"],
            "Источники сейчас недоступны — попробуйте позже.");
  EXPECT_EQ(doc["pages"][0]["items"].size(), 3u);
}

TEST(TitlePage, ReadyFilm) {
  auto t = film();
  t.backdrop = "/back.jpg";
  Options o = found_options(TitleKind::movie);
  o.selected.season = 0;
  Files f;
  f.hash = *InfoHash::from_hex(std::string(40, 'b'));
  f.movie = File{3, 0, 0, "Большой Лебовски", 1000};
  f.chosen = {"Дубляж", "1080p", 0};
  Result<std::optional<Files>> soon = std::optional<Files>(f);
  Json doc = title_page(kBase, "/msx/title/m1", t, o, &soon);
  EXPECT_EQ(doc["background"], kBase + "/img/w1280/back.jpg");
  EXPECT_EQ(doc["headline"], "Большой Лебовски");
  ASSERT_EQ(doc["pages"].size(), 1u);
  Json items = doc["pages"][0]["items"];
  EXPECT_EQ(items[0]["titleFooter"], "1998 · фильм · комедия, криминал, драма · ★ 8.1");
  EXPECT_EQ(items[1]["text"], "Чувака принимают за миллионера.");
  EXPECT_EQ(
      dump(items[2]),
      R"({"type":"button","layout":"0,3,3,1","label":"{ico:play-arrow} Смотреть","action":"video:http://192.168.1.20:9200/msx/play/m1?hash=)" +
          std::string(40, 'b') +
          R"(\u0026file=3\u0026season=0\u0026episode=0","color":"msx-violet","playerLabel":"Большой Лебовски","focus":true})");
  EXPECT_EQ(items[3]["layout"], "3,3,3,1");
  EXPECT_EQ(items[4]["layout"], "6,3,3,1");
  EXPECT_EQ(items.size(), 5u);
}

TEST(TitlePage, FourteenEpisodesOverTwoPages) {
  auto t = catalog::title("t1", "tv", "Шоу");
  Options o = found_options(TitleKind::tv);
  Result<std::optional<Files>> soon = std::optional<Files>(series_files(14));
  Json doc = title_page(kBase, "/msx/title/t1", t, o, &soon);
  ASSERT_EQ(doc["pages"].size(), 2u);
  Json p0 = doc["pages"][0]["items"], p1 = doc["pages"][1]["items"];
  EXPECT_EQ(p0.size(), 3u + 2 + 12);  // facts, text, play, two choices, twelve episodes
  EXPECT_EQ(p0[5]["layout"], "0,4,2,1");
  EXPECT_EQ(p0[16]["layout"], "10,5,2,1");
  EXPECT_EQ(p0[16]["label"], "Серия 12");
  ASSERT_EQ(p1.size(), 2u);
  EXPECT_EQ(p1[0]["layout"], "0,0,2,1");
  EXPECT_EQ(p1[1]["layout"], "2,0,2,1");
  EXPECT_EQ(p1[1]["playerLabel"], "Шоу · серия 14");
  EXPECT_EQ(p0[2]["label"], "{ico:play-arrow} Смотреть");
  EXPECT_EQ(p0[3]["label"], "Озвучка: LostFilm");  // the opened release's
  EXPECT_FALSE(p0[5].contains("stamp"));
}

TEST(TitlePage, ResumedSeries) {
  auto t = catalog::title("t1", "tv", "Шоу");
  Options o = found_options(TitleKind::tv);
  state::Progress p;
  p.title_id = "t1";
  p.hash = std::string(40, 'a');
  p.file = 4;  // episode 5
  p.season = 1;
  p.episode = 5;
  p.finished = true;
  o.resume = p;
  std::vector<state::Progress> rows = {p};
  Result<std::optional<Files>> soon = std::optional<Files>(series_files(8));
  Json items = title_page(kBase, "/msx/title/t1", t, o, &soon, rows)["pages"][0]["items"];
  EXPECT_EQ(items[2]["label"], "{ico:play-arrow} Смотреть · серия 6");
  EXPECT_EQ(items[2]["playerLabel"], "Шоу · серия 6");
  EXPECT_NE(std::string(items[2]["action"]).find("&file=5&season=1&episode=6"), std::string::npos);
  EXPECT_EQ(items[9]["stamp"], "{ico:check}");
  EXPECT_EQ(items[9]["stampColor"], "msx-violet");

  // Episode 5 finished: its button's next and end lead to episode 6.
  EXPECT_EQ(items[9]["properties"]["button:next:icon"], "skip-next");
  EXPECT_NE(std::string(items[9]["properties"]["button:next:action"]).find("&file=5&"),
            std::string::npos);
  EXPECT_EQ(items[9]["properties"]["trigger:complete"],
            items[9]["properties"]["button:next:action"]);
  EXPECT_FALSE(items[9]["properties"].contains("resume:position"));
  EXPECT_FALSE(items[12].contains("properties")) << "the season's last: nothing follows";

  // Unfinished at 12:07 of 40 minutes, in another release of the series:
  // that episode again, from there, with its part watched.
  o.resume->finished = false;
  o.resume->hash = std::string(40, 'c');
  o.resume->position = 727;
  o.resume->duration = 2400;
  rows = {*o.resume};
  items = title_page(kBase, "/msx/title/t1", t, o, &soon, rows)["pages"][0]["items"];
  EXPECT_EQ(items[2]["label"], "{ico:play-arrow} Смотреть · серия 5 · с 12:07");
  EXPECT_EQ(items[2]["properties"]["resume:position"], "727");
  EXPECT_EQ(items[9]["stamp"], "{ico:play-arrow}");
  EXPECT_NEAR(double(items[9]["progress"]), 727.0 / 2400, 1e-9);
  EXPECT_EQ(items[9]["properties"]["resume:position"], "727");

  // Progress of another season: the first episode, no stamps.
  o.resume->season = 2;
  rows = {*o.resume};
  items = title_page(kBase, "/msx/title/t1", t, o, &soon, rows)["pages"][0]["items"];
  EXPECT_EQ(items[2]["label"], "{ico:play-arrow} Смотреть");
  EXPECT_NE(std::string(items[2]["action"]).find("&file=0&"), std::string::npos);
  for (const auto& i : items) EXPECT_FALSE(i.contains("stamp"));
}

TEST(ChooseList, CurrentValueAndEscapedActions) {
  Options o = found_options(TitleKind::tv);
  o.voices = {"Дубляж", "Кубик в Кубе"};
  o.selected.voice = "Кубик в Кубе";
  o.seasons = {1, 2};
  Json v = choose_list(kBase, "t 1", "voice", o, "");
  EXPECT_EQ(
      dump(v),
      R"({"type":"list","headline":"Озвучка","template":{"type":"button","layout":"0,0,8,1"},"items":[)"
      R"({"label":"Дубляж","action":"[back|replace:content:lanto:http://192.168.1.20:9200/msx/title/t%201?voice=%D0%94%D1%83%D0%B1%D0%BB%D1%8F%D0%B6]"},)"
      R"({"label":"Кубик в Кубе","action":"[back|replace:content:lanto:http://192.168.1.20:9200/msx/title/t%201?voice=%D0%9A%D1%83%D0%B1%D0%B8%D0%BA+%D0%B2+%D0%9A%D1%83%D0%B1%D0%B5]","focus":true,"stamp":"{ico:check}"}]})");
  Json s = choose_list(kBase, "t1", "season", o, "");
  EXPECT_EQ(s["items"][0]["label"], "Сезон 1");
  EXPECT_EQ(s["items"][0]["stamp"], "{ico:check}");
  // No quality selected: the opened release's decides.
  Json q = choose_list(kBase, "t1", "quality", o, "720p");
  EXPECT_FALSE(q["items"][0].contains("focus"));
  EXPECT_TRUE(q["items"][1]["focus"]);
  Json other = choose_list(kBase, "t1", "color", o, "");
  EXPECT_EQ(other["headline"], "");
  EXPECT_TRUE(other["items"].empty());
}

TEST(TitlePage, DocumentedPropertiesOnly) {
  auto t = catalog::title("t1", "tv", "Шоу");
  t.poster = "shiki:/system/a.jpg";
  Options o = found_options(TitleKind::tv);
  o.seasons = {1, 2, 3};
  state::Progress p;
  p.hash = std::string(40, 'a');
  p.file = 2;
  p.season = 1;
  p.episode = 3;
  p.position = 600;
  p.duration = 1200;
  o.resume = p;
  std::vector<state::Progress> rows = {p};  // resumed: the player's properties too
  Result<std::optional<Files>> opening = std::optional<Files>();
  Result<std::optional<Files>> failed = fail("boom");
  Result<std::optional<Files>> ready = std::optional<Files>(series_files(14));
  Files none;
  none.hash = *InfoHash::from_hex(std::string(40, 'b'));
  Result<std::optional<Files>> empty = std::optional<Files>(none);
  for (const auto* soon : {&opening, &failed, &ready, &empty})
    expect_content_root(title_page(kBase, "/p", t, o, soon, rows), "title");
  EXPECT_TRUE(
      title_page(kBase, "/p", t, o, &ready, rows)["pages"][0]["items"][2].contains("properties"));
  expect_content_root(title_page(kBase, "/p", t, Options{}, nullptr), "title, nothing found");
  expect_content_root(choose_list(kBase, "t1", "voice", o, ""), "voice list");
  expect_content_root(not_found(), "not found");
  EXPECT_EQ(title_page(kBase, "/p", t, o, &empty)["pages"][0]["items"][2]["title"],
            "Здесь нет видео — выберите другую озвучку или качество");
}

}  // namespace
}  // namespace lanto::tv

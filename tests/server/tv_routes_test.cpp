// The TV routes through the service's handler, as a TV on the home network
// asks for them (no X-Lanto header), on a small catalog of ours.
#include <gtest/gtest.h>

#include "catalog/fixture.hpp"
#include "fake_trackers.hpp"
#include "server/served.hpp"
#include "testkit/testkit.hpp"
#include "tv/docs.hpp"
#include "tv/msx_schema.hpp"

namespace lanto {
namespace {

using tv::Json;

struct TV {
  explicit TV(catalog::Snapshot snap = catalog::small_snapshot())
      : served(test_server_config(), {catalog::snapshot_gz(snap)}),
        handler(served.server->handler()) {}
  http::Response get(const std::string& target, const std::string& host = "192.168.1.20:9200") {
    http::Request req;
    req.method = "GET";
    auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    req.peer_ip = "192.168.1.5";
    req.headers.set("Host", host);
    // As Media Station X's web version asks, from its own origin.
    req.headers.set("Origin", "http://msx.benzac.de");
    req.headers.set("Sec-Fetch-Site", "cross-site");
    req.headers.set("Sec-Fetch-Mode", "cors");
    req.headers.set("Sec-Fetch-Dest", "empty");
    http::Response res;
    handler(req, res);
    return res;
  }
  Json doc(const std::string& target) {
    auto res = get(target);
    EXPECT_EQ(res.status, 200) << target;
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json; charset=utf-8") << target;
    EXPECT_EQ(res.headers.get("Access-Control-Allow-Origin"), "http://msx.benzac.de") << target;
    EXPECT_TRUE(res.body_view().ends_with("\n"));
    auto j = Json::parse(res.body_view(), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << target << ": " << res.body_view();
    return j;
  }
  testkit::FakeTrackers trackers;
  testkit::UseFakeTrackers use{trackers};
  Served served;
  http::Handler handler;
};

TEST(MsxRoutes, StartAndMenu) {
  TV tv;
  EXPECT_EQ(
      tv.get("/msx/start.json").body,
      R"({"name":"lanto","version":"1.0","parameter":"menu:http://192.168.1.20:9200/msx/menu.json"})"
      "\n");
  EXPECT_EQ(
      tv.get("/msx/start.json", "[fe80::1]:9200").body,
      R"({"name":"lanto","version":"1.0","parameter":"menu:http://[fe80::1]:9200/msx/menu.json"})"
      "\n");
  Json menu = tv.doc("/msx/menu.json");
  EXPECT_EQ(menu["headline"], "lanto");
  EXPECT_EQ(menu["logo"], "http://192.168.1.20:9200/img/logo");
  ASSERT_EQ(menu["menu"].size(), 5u);
  EXPECT_EQ(menu["menu"][0]["data"],
            "request:interaction:http://192.168.1.20:9200/msx/"
            "search?q={INPUT}|search:2|ru|Поиск||||Фильм, сериал или "
            "аниме|Название@http://msx.benzac.de/interaction/input.html");
  EXPECT_EQ(menu["menu"][1], Json({{"icon", "home"},
                                   {"label", "Главная"},
                                   {"data", "http://192.168.1.20:9200/msx/home.json"},
                                   {"focus", true}}));
  EXPECT_EQ(menu["menu"][4]["icon"], "animation");
  EXPECT_EQ(menu["menu"][4]["data"], "http://192.168.1.20:9200/msx/browse/anime");

  auto logo = tv.get("/img/logo");
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.headers.get("Content-Type"), "image/png");
  ASSERT_GT(logo.body.size(), 24u);
  EXPECT_TRUE(logo.body.starts_with("\x89PNG\r\n\x1a\n"));
  // IHDR: 256 × 256, 8-bit RGBA.
  EXPECT_EQ(logo.body.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
  EXPECT_EQ(logo.body[25], 6);
}

// The shelves "В тренде" {t1, m1, a1} and "Лучшие фильмы" {m4, m1} share
// m1: the TV's start page shows it on the first shelf only.
TEST(MsxRoutes, HomeShowsATitleOnItsFirstShelfOnly) {
  TV tv;
  Json home = tv.doc("/msx/home.json");
  ASSERT_EQ(home["pages"].size(), 2u);
  std::map<std::string, int> seen;
  std::vector<std::vector<std::string>> shelves;
  for (const Json& page : home["pages"]) {
    std::vector<std::string> ids;
    for (const Json& item : page["items"]) {
      std::string action = item.value("action", "");
      auto at = action.find("/msx/title/");
      if (at == std::string::npos) continue;
      ids.push_back(action.substr(at + 11));
      ++seen[ids.back()];
    }
    shelves.push_back(ids);
  }
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id << " is on more than one shelf";
  ASSERT_EQ(shelves.size(), 2u);
  EXPECT_NE(std::find(shelves[0].begin(), shelves[0].end(), "m1"), shelves[0].end());
  EXPECT_EQ(shelves[1], std::vector<std::string>{"m4"});
}

TEST(MsxRoutes, HomeWithAndWithoutContinue) {
  TV tv;
  Json home = tv.doc("/msx/home.json");
  EXPECT_EQ(home["type"], "pages");
  EXPECT_EQ(home["headline"], "Главная");
  EXPECT_EQ(home["template"]["type"], "separate");
  ASSERT_EQ(home["pages"].size(), 2u);  // two shelves of one page each
  EXPECT_EQ(home["pages"][0]["items"][0]["title"], "В тренде");

  state::Progress p;
  p.title_id = "t1";
  p.hash = std::string(40, 'a');
  p.episode = 3;
  p.season = 1;
  p.position = 30;
  p.duration = 120;
  ASSERT_TRUE(tv.served.server->store().set_progress(Context::background(), p));
  p.title_id = "m2";
  p.episode = 0;
  p.duration = 0;
  ASSERT_TRUE(tv.served.server->store().set_progress(Context::background(), p));
  home = tv.doc("/msx/home.json");
  ASSERT_EQ(home["pages"].size(), 3u);
  Json cont = home["pages"][0]["items"];
  EXPECT_EQ(cont[0]["title"], "Продолжить просмотр");
  ASSERT_EQ(cont.size(), 3u);
  Json show = cont[1]["title"] == "Во все тяжкие" ? cont[1] : cont[2];
  Json film = cont[1]["title"] == "Во все тяжкие" ? cont[2] : cont[1];
  EXPECT_EQ(show["titleFooter"], "Серия 3");
  EXPECT_EQ(show["progress"], 0.25);
  EXPECT_FALSE(film.contains("progress"));
  EXPECT_EQ(film["titleFooter"], "2003 · фильм");

  catalog::Snapshot none = catalog::small_snapshot();
  none.shelves.clear();
  TV empty(none);
  EXPECT_TRUE(empty.doc("/msx/home.json")["pages"].is_null());
}

TEST(MsxRoutes, BrowseAndSearch) {
  TV tv;
  Json b = tv.doc("/msx/browse/movie?sort=year");
  EXPECT_EQ(b["headline"], "Фильмы");
  EXPECT_EQ(b["flag"], "lanto") << "the sort buttons replace this page";
  Json head = b["pages"][0]["items"];
  EXPECT_EQ(head[0]["label"], "Популярные");
  EXPECT_FALSE(head[0].contains("color"));
  EXPECT_EQ(head[2]["label"], "Новые");
  EXPECT_EQ(head[2]["color"], "msx-violet");
  EXPECT_EQ(head[2]["layout"], "8,0,4,1");
  EXPECT_EQ(head[1]["action"],
            "replace:content:lanto:http://192.168.1.20:9200/msx/browse/movie?sort=rating");
  EXPECT_EQ(head[3]["title"], "Ёлки");  // 2010, the newest film
  Json pop = tv.doc("/msx/browse/movie");
  EXPECT_EQ(pop["pages"][0]["items"][0]["color"], "msx-violet");
  Json odd = tv.doc("/msx/browse/cartoons");
  EXPECT_EQ(odd["headline"], "");
  ASSERT_EQ(odd["pages"].size(), 1u);
  EXPECT_EQ(odd["pages"][0]["items"].size(), 3u);

  Json found =
      tv.doc("/msx/search?q=%20%D0%BC%D0%B0%D1%82%D1%80%D0%B8%D1%86%D0%B0%20");  // " матрица "
  EXPECT_EQ(found["headline"], "Поиск: «матрица»");
  EXPECT_EQ(found["pages"][0]["items"][0]["title"], "Найдено: 2");
  Json hostile =
      tv.doc("/msx/search?q=%22%3C%2Fscript%3E%5C");  // "</script>\ — escaped, still JSON
  EXPECT_EQ(hostile["pages"][0]["items"][0]["title"],
            "По запросу «\"</script>\\» ничего не нашлось. Попробуйте написать иначе.");
  EXPECT_EQ(tv.get("/msx/search?q=%3C").body.find('<'), std::string::npos)
      << "HTML-significant bytes are escaped";
  Json empty = tv.doc("/msx/search");
  EXPECT_EQ(empty["headline"], "Поиск: «»");
}

TEST(MsxRoutes, UnknownTitlesAndPlay) {
  TV tv;
  Json nf = tv.doc("/msx/title/nope");
  EXPECT_EQ(
      nf,
      Json::parse(
          R"({"type":"pages","headline":"Не найдено","pages":[{"items":[{"type":"space","layout":"0,0,12,1","title":"Этот фильм больше недоступен"}]}]})"));
  EXPECT_EQ(tv.doc("/msx/choose/nope/voice"), nf);

  auto& store = tv.served.server->store();
  auto ctx = Context::background();
  std::string h(40, 'a');
  state::Progress p{"t1", h, 2, 1, 3, 600, 1200, false, 0};
  ASSERT_TRUE(store.set_progress(ctx, p));
  // The file being watched keeps its position.
  auto r = tv.get("/msx/play/t1?hash=" + h + "&file=2&season=1&episode=3");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.get("Location"), "http://192.168.1.20:9200/stream/" + h + "/2");
  EXPECT_EQ(store.get_progress(ctx, "t1")->position, 600);
  // Another file starts from 0.
  r = tv.get("/msx/play/t1?hash=" + h + "&file=3&season=1&episode=4");
  EXPECT_EQ(r.status, 302);
  auto now = store.get_progress(ctx, "t1");
  EXPECT_EQ(now->position, 0);
  EXPECT_EQ(now->episode, 4);
  for (std::string bad : {"/msx/play/t1?hash=" + std::string(39, 'a') + "&file=1",
                          "/msx/play/t1?hash=" + h + "&file=x", "/msx/play/t1?hash=" + h,
                          "/msx/play/zz?hash=" + h + "&file=1"}) {
    auto res = tv.get(bad);
    EXPECT_EQ(res.status, 404) << bad;
    EXPECT_EQ(res.body, testkit::error_body("404 page not found", "not_found")) << bad;
  }
  EXPECT_EQ(store.get_progress(ctx, "t1")->file, 3) << "nothing stored by a refused play";
}

TEST(MsxRoutes, ChoiceInTheQueryIsRemembered) {
  TV tv;
  tv.served.server->watch().release_cache().clear();
  Json page = tv.doc("/msx/title/t1?voice=LostFilm&season=2");
  EXPECT_EQ(page["headline"], "Во все тяжкие");
  EXPECT_EQ(page["pages"][0]["items"][2]["title"],
            "Этого пока нет в хорошем качестве. Загляните позже.");
  EXPECT_EQ(tv.served.server->store().get_prefs(Context::background(), "t1"),
            (state::Prefs{"LostFilm", "", 2}));
  (void)tv.doc("/msx/title/t1");
  EXPECT_EQ(tv.served.server->store().get_prefs(Context::background(), "t1"),
            (state::Prefs{"LostFilm", "", 2}));
}

TEST(MsxRoutes, DocumentsUseOnlyDocumentedProperties) {
  TV tv;
  state::Progress p{"t1", std::string(40, 'a'), 0, 1, 2, 30, 60, false, 0};
  ASSERT_TRUE(tv.served.server->store().set_progress(Context::background(), p));
  lanto::tv::expect_props(tv.doc("/msx/start.json"), lanto::tv::kStartProps, "start");
  lanto::tv::expect_menu_root(tv.doc("/msx/menu.json"), "menu");
  for (const char* path : {"/msx/home.json", "/msx/browse/tv?sort=rating", "/msx/browse/x",
                           "/msx/search?q=%D0%BC", "/msx/search?q=zzz", "/msx/title/nope",
                           "/msx/title/t1", "/msx/choose/t1/season", "/msx/choose/nope/voice"})
    lanto::tv::expect_content_root(tv.doc(path), path);
}

}  // namespace
}  // namespace lanto

// The catalog's JSON routes over HTTP, on a small catalog of ours.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "catalog/fixture.hpp"
#include "server/served.hpp"
#include "testkit/testkit.hpp"

namespace lanto {
namespace {

httpc::Response get(const std::string& url) {
  auto r = httpc::fetch(Context::background(), {.url = url, .headers = {{"X-Lanto", "1"}}});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

struct CatalogServed : Served {
  explicit CatalogServed(const catalog::Snapshot& s = catalog::small_snapshot())
      : Served(test_server_config(), {catalog::snapshot_gz(s)}) {}
};

TEST(CatalogRoutes, Answers) {
  CatalogServed s;
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/api/catalog/search", 200, "[]\n"},
      {"/api/catalog/search?q=%21%21", 200, "[]\n"},
      {"/api/catalog/search?q=%D0%81%D0%BB%D0%BA%D0%B8",  // Ёлки
       200,
       R"([{"id":"m3","k":"movie","t":"Ёлки","y":2010,"r":6.1,"v":900,"g":["комедия"],"pop":12}])"
       "\n"},
      {"/api/catalog/browse?kind=movie&sort=rating&limit=2", 200,
       R"([{"id":"m1","k":"movie","t":"Матрица","o":"The Matrix","y":1999,"p":"/matrix.jpg","r":8.2,"v":25000,)"
       R"("g":["боевик","фантастика"],"pop":80},{"id":"m2","k":"movie","t":"Матрица: Перезагрузка",)"
       R"("o":"The Matrix Reloaded","y":2003,"r":7.1,"v":11000,"g":["боевик","фантастика"],"pop":40}])"
       "\n"},
      {"/api/catalog/browse?kind=tv&year=abc&limit=x&offset=-1&rating=nan", 200,
       R"([{"id":"t1","k":"tv","t":"Во все тяжкие","o":"Breaking Bad","y":2008,"r":8.9,"v":15000,)"
       R"("g":["драма","криминал"],"pop":150}])"
       "\n"},
      {"/api/catalog/browse?kind=anime&genre=%D0%B4%D1%80%D0%B0%D0%BC%D0%B0", 200, "[]\n"},
      {"/api/catalog/genres?kind=tv", 200,
       R"(["драма","криминал"])"
       "\n"},
      {"/api/catalog/genres", 200, "[]\n"},
      {"/api/title/m1", 200,
       R"({"id":"m1","k":"movie","t":"Матрица","o":"The Matrix","y":1999,"p":"/matrix.jpg","r":8.2,"v":25000,)"
       R"("g":["боевик","фантастика"],"pop":80,"d":"Хакер узнаёт правду о мире."})"
       "\n"},
      {"/api/title/nope", 404, testkit::error_body("no such title", "not_found")},
      {"/api/title/m1%2Fx", 404, testkit::error_body("no such title", "not_found")},
  };
  for (const auto& c : cases) {
    auto r = get(s.base + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.header("content-type"), "application/json") << c.path;
    }
  }
}

TEST(CatalogRoutes, HomeShelvesAndNullWhenEmpty) {
  {
    CatalogServed s;
    auto r = get(s.base + "/api/home");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.starts_with(R"([{"id":"trending","name":"В тренде","titles":[{"id":"t1")"))
        << r.body;
    EXPECT_NE(r.body.find(R"({"id":"top_movies","name":"Лучшие фильмы","titles":[{"id":"m4")"),
              std::string::npos);
    EXPECT_EQ(r.body.find("\"d\":"), std::string::npos) << "lists carry no descriptions";
  }
  catalog::Snapshot empty = catalog::small_snapshot();
  empty.shelves = {{"x", "X", {"unknown"}}};
  CatalogServed s(empty);
  EXPECT_EQ(get(s.base + "/api/home").body, "null\n");
}

// Answers are kept between requests: a delta must show in the next one, on
// every cached route, and a TV asking by another address gets its own links.
TEST(CatalogRoutes, KeptAnswersFollowEachDelta) {
  CatalogServed s;
  const std::string paths[] = {"/api/catalog/browse?kind=movie&sort=rating&limit=60",
                               "/api/catalog/search?q=%D0%BC%D0%B0%D1%82%D1%80%D0%B8%D1%86%D0%B0",
                               "/msx/browse/movie?sort=rating", "/api/home"};
  for (const auto& p : paths) {
    for (int i = 0; i < 2; ++i) {  // the second comes from the cache
      auto r = get(s.base + p);
      EXPECT_NE(r.body.find("Матрица"), std::string::npos) << p;
      EXPECT_EQ(r.body.find("Воскрешение"), std::string::npos) << p;
    }
  }
  Context ctx = Context::background();
  auto m1 = s.server->catalog().get(ctx, "m1");
  ASSERT_TRUE(m1);
  m1->name = "Матрица: Воскрешение";
  ASSERT_TRUE(s.server->catalog().apply(ctx, s.server->catalog().base(), "v2", {*m1}, {}, {}));
  for (const auto& p : paths) {
    EXPECT_NE(get(s.base + p).body.find("Воскрешение"), std::string::npos)
        << p << " after the delta";
  }
  auto other = httpc::fetch(ctx, {.url = s.base + "/msx/browse/movie?sort=rating",
                                  .headers = {{"Host", "10.0.0.7:9200"}}});
  ASSERT_TRUE(other);
  EXPECT_NE(other->body.find("http://10.0.0.7:9200/"), std::string::npos);
  EXPECT_EQ(other->body.find(s.base), std::string::npos);
}

}  // namespace
}  // namespace lanto

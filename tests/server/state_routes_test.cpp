// Saving choices and progress over HTTP into a real state.db.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/http_client.hpp"
#include "base/sqlite.hpp"
#include "catalog/fixture.hpp"
#include "server/served.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

httpc::Response post(const std::string& url, const std::string& body) {
  auto r =
      httpc::fetch(Context::background(),
                   {.method = "POST", .url = url, .headers = {{"X-Lanto", "1"}}, .body = body});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

TEST(StateRoutes, PrefsAndProgress) {
  Served s;
  auto& store = s.server->store();
  EXPECT_EQ(post(s.base + "/api/title/m42/prefs", R"({"voice":"Дубляж","quality":"4K","season":2})")
                .status,
            204);
  EXPECT_EQ(store.get_prefs(Context::background(), "m42"), (state::Prefs{"Дубляж", "4K", 2}));
  EXPECT_EQ(post(s.base + "/api/title/m42/prefs", "{}").status, 204) << "an empty choice is stored";
  EXPECT_EQ(store.get_prefs(Context::background(), "m42"), state::Prefs{});
  auto bad = post(s.base + "/api/title/m42/prefs", "{oops");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("syntax error"), std::string::npos) << bad.body;
  // The parser quotes the token it stopped at; the answer stays short.
  auto long_token = post(s.base + "/api/title/m42/prefs", "{\"v" + std::string(5000, '\r') + "\"}");
  EXPECT_EQ(long_token.status, 400);
  EXPECT_LT(long_token.body.size(), 400u) << long_token.body;
  // A number beyond any type is bad input, not a failure of the service.
  auto huge = post(s.base + "/api/title/m42/prefs", R"({"season":1e999999})");
  EXPECT_EQ(huge.status, 400) << huge.body;
  EXPECT_NE(huge.body.find("number overflow"), std::string::npos) << huge.body;
  // A season that is not a whole number in int's range is refused, not cut.
  for (std::string body :
       {R"({"season":1.5})", R"({"season":1e300})", R"({"season":4294967298})"}) {
    auto r = post(s.base + "/api/title/m42/prefs", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_NE(r.body.find("into an int"), std::string::npos) << r.body;
  }
  EXPECT_EQ(store.get_prefs(Context::background(), "m42"), state::Prefs{}) << "left as it was";

  auto ok = post(
      s.base + "/api/progress",
      R"({"title_id":"t7","hash":"ab","file":2,"season":1,"episode":3,"position":61.5,"duration":1200,"finished":true,"updated":1})");
  EXPECT_EQ(ok.status, 204);
  auto p = store.get_progress(Context::background(), "t7");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->episode, 3);
  EXPECT_TRUE(p->finished);
  EXPECT_GT(p->updated, 1) << "the sender's time is replaced";
  for (std::string body :
       {R"({"title_id":""})", "{not json", R"({"position":5})", R"({"title_id":"x","file":"two"})",
        R"({"title_id":"x","file":1e300})", R"({"title_id":"x","episode":2.5})"}) {
    auto r = post(s.base + "/api/progress", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, testkit::error_body("bad progress", "bad_request")) << body;
  }
}

}  // namespace lanto

namespace lanto {

// Progress rows written straight into state.db, each with its own time.
void put_progress(const std::string& db_path, const std::string& id, int episode, bool finished,
                  int64_t updated) {
  auto db = sql::Db::open(db_path);
  ASSERT_TRUE(db);
  auto st = (*db)->prepare(
      "INSERT OR REPLACE INTO progress (title_id, hash, file, season, episode, "
      "position, duration, finished, updated) VALUES (?, 'ab', 0, ?, ?, 10, 100, ?, ?)");
  ASSERT_TRUE(st);
  st->bind(1, id)
      .bind(2, episode ? 1 : 0)
      .bind(3, episode)
      .bind(4, finished ? 1 : 0)
      .bind(5, updated);
  ASSERT_TRUE(st->run());
}

// No device can grow the state with oversized names: each is refused, and
// state.db stays small.
TEST(StateRoutes, OversizedIdsAndNamesAreRefusedAndTheStateStaysSmall) {
  Served s;
  std::string huge(size_t{500} * 1000, 'i');
  struct Case {
    const char* what;
    std::string path, body;
  };
  const Case cases[] = {
      {"a title id", "/api/progress", R"({"title_id":")" + huge + R"(","hash":"ab"})"},
      {"a hash", "/api/progress", R"({"title_id":"t1","hash":")" + huge + R"("})"},
      {"an extra's name", "/api/progress", R"({"title_id":"t1","extra":")" + huge + R"("})"},
      {"a voice", "/api/title/m42/prefs", R"({"voice":")" + huge + R"("})"},
      {"a title id in the path", "/api/title/" + std::string(300, 'i') + "/prefs",
       R"({"voice":"Дубляж"})"},
      {"a negative position", "/api/progress", R"({"title_id":"t1","position":-5})"},
      {"a position beyond any film", "/api/progress", R"({"title_id":"t1","position":1e300})"},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < (c.path == "/api/progress" ? 100 : 3); ++i) {
      auto r = post(s.base + c.path, c.body);
      ASSERT_EQ(r.status, 400) << c.what << ": " << r.body.substr(0, 100);
    }
  }
  EXPECT_FALSE(s.server->store().get_progress(Context::background(), "t1")) << "nothing stored";
  auto db = std::filesystem::path(s.home.file("config")) / "lanto" / "state.db";
  std::error_code ec;
  auto size =
      std::filesystem::file_size(db, ec) + std::filesystem::file_size(db.string() + "-wal", ec);
  EXPECT_LT(size, 1u << 20) << "state.db and its log";
}

TEST(StateRoutes, ContinueList) {
  catalog::Snapshot snap = catalog::small_snapshot();
  for (int i = 0; i < 25; ++i)
    snap.titles.push_back(catalog::title("x" + std::to_string(i), "movie", "Фильм"));
  Served s(test_server_config(), {catalog::snapshot_gz(snap)});
  auto get = [&] {
    auto r = httpc::fetch(Context::background(),
                          {.url = s.base + "/api/continue", .headers = {{"X-Lanto", "1"}}});
    EXPECT_TRUE(r);
    return r ? r->body : "";
  };
  EXPECT_EQ(get(), "[]\n");

  std::string db = s.home.file("config/lanto/state.db");
  put_progress(db, "m1", 0, true, 1000);     // finished film: absent
  put_progress(db, "t1", 3, true, 1001);     // finished episode: present, with the next
  put_progress(db, "m2", 0, false, 1002);    // unfinished film: present
  put_progress(db, "gone", 0, false, 1003);  // not in the catalog: absent
  EXPECT_EQ(
      get(),
      R"([{"title":{"id":"m2","k":"movie","t":"Матрица: Перезагрузка","o":"The Matrix Reloaded","y":2003,"r":7.1,)"
      R"("v":11000,"g":["боевик","фантастика"],"pop":40},"progress":{"title_id":"m2","hash":"ab","file":0,)"
      R"("position":10,"duration":100,"finished":false,"updated":1002}},)"
      R"({"title":{"id":"t1","k":"tv","t":"Во все тяжкие","o":"Breaking Bad","y":2008,"r":8.9,"v":15000,)"
      R"("g":["драма","криминал"],"pop":150},"progress":{"title_id":"t1","hash":"ab","file":0,"season":1,)"
      R"("episode":3,"position":10,"duration":100,"finished":true,"updated":1001},)"
      R"("next":{"season":1,"episode":4}}])"
      "\n");

  // m1 keeps its overview in the catalog but never in the list.
  put_progress(db, "m1", 0, false, 999);
  EXPECT_EQ(get().find("\"d\":"), std::string::npos);

  for (int i = 0; i < 25; ++i) put_progress(db, "x" + std::to_string(i), 0, false, 2000 + i);
  auto list = s.server->store().recent(Context::background(), 100);
  ASSERT_EQ(list.size(), 29u);
  std::string body = get();
  size_t entries = 0;
  for (size_t at = 0; (at = body.find("\"title_id\"", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 20u);
  EXPECT_TRUE(body.starts_with(R"([{"title":{"id":"x24")")) << "newest first";
  EXPECT_NE(body.find(R"("id":"x5")"), std::string::npos);
  EXPECT_EQ(body.find(R"("id":"x4")"), std::string::npos);
}

}  // namespace lanto

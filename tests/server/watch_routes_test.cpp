// A catalog title's releases: gathering under its names and the cache rules.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "catalog/fixture.hpp"
#include "fake_trackers.hpp"
#include "server/served.hpp"
#include "testkit/testkit.hpp"

namespace lanto {
namespace {

// Forty characters is the length of a BitTorrent v1 info-hash in hex, so letters a to f give each
// release a valid hash that is easy to spot in a body.
std::string hash(char c) {
  return std::string(40, c);
}

// A failed fetch is recorded as a test failure without ending the test; the caller then gets a
// default Response instead of dereferencing an empty result.
httpc::Response get(const std::string& url) {
  auto r = httpc::fetch(Context::background(), {.url = url, .headers = {{"X-Lanto", "1"}}});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

// Two searches give five distinct hashes, with a in both lists. Only a and d may remain for the
// 1999 film: b is the 2003 sequel, c carries the year 2007 and e is a soundtrack, although e has
// the most seeders.
TEST(TitleReleases, GathersUnderBothNamesOnce) {
  testkit::FakeTrackers fake;
  fake.rows("Матрица", {{"Матрица / The Matrix (1999) BDRip 1080p", hash('a'), 40},
                        {"Матрица: Перезагрузка (2003) 1080p", hash('b'), 90},
                        {"Матрица (2007) 720p", hash('c'), 5}});
  fake.rows("The Matrix", {{"The Matrix (1999) 2160p", hash('d'), 70},
                           {"Матрица / The Matrix (1999) BDRip 1080p", hash('a'), 40},
                           {"The Matrix OST (1999) FLAC (image)", hash('e'), 99}});
  // One tracker fails while rows still come from another, so the answer has to carry the releases
  // and also name the failed tracker at its end.
  fake.nnm_fails(true);
  testkit::UseFakeTrackers use(fake);
  Served s(test_server_config(), {catalog::snapshot_gz(catalog::small_snapshot())});

  auto r = get(s.base + "/api/title/m1/releases");
  EXPECT_EQ(r.status, 200);
  auto d = r.body.find("\"title\":\"The Matrix (1999) 2160p\"");
  auto a = r.body.find("\"title\":\"Матрица / The Matrix (1999) BDRip 1080p\"");
  EXPECT_NE(d, std::string::npos) << r.body;
  // d has 70 seeders and a has 40, so d has to start earlier in the body.
  EXPECT_LT(d, a) << "by seeders";
  // find and rfind meet at one offset when the hash occurs once; a second listing would push rfind
  // further along.
  EXPECT_EQ(r.body.find(hash('a')), r.body.rfind(hash('a'))) << "one magnet, listed once";
  EXPECT_EQ(r.body.find("Перезагрузка"), std::string::npos);
  EXPECT_EQ(r.body.find("(2007)"), std::string::npos);
  EXPECT_EQ(r.body.find("FLAC"), std::string::npos);
  EXPECT_TRUE(r.body.ends_with(",\"failed\":[\"NNM-Club\"]}\n")) << r.body;

  auto missing = get(s.base + "/api/title/m404/releases");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("no such title", "not_found"));

  // With the failure switched off and no rows for this title, the list is empty and the "failed"
  // key is left out altogether.
  fake.nnm_fails(false);
  auto nothing = get(s.base + "/api/title/a1/releases");
  EXPECT_EQ(nothing.body, "{\"releases\":[]}\n");
}

// The server reads its time from now_s, so ages are exact to the second and nothing sleeps. A
// reused answer shows in two ways: the result compares equal to the earlier one, and the fake
// tracker's request count stands still.
TEST(TitleReleases, CacheAges) {
  testkit::FakeTrackers fake;
  fake.rows("Ёлки", {{"Ёлки (2010) 1080p", hash('a'), 40}});
  testkit::UseFakeTrackers use(fake);
  // Declared before the server because the clock lambda holds it by reference, and locals are
  // destroyed in reverse order. Being atomic, it may be read from another thread while the test
  // moves it.
  std::atomic<int64_t> now_s{1000};
  Server::Deps deps{
      catalog::snapshot_gz(catalog::small_snapshot()),
      [&] { return watch::ReleaseCache::Clock::time_point(std::chrono::seconds(now_s.load())); }};
  Served s(test_server_config(), deps);
  auto ctx = Context::background();
  auto elki = *s.server->catalog().get(ctx, "m3");
  auto searches = [&] { return fake.rutor_requests(); };

  // NNM-Club fails: reused for 180 s only.
  fake.nnm_fails(true);
  auto first = s.server->watch().releases_for(ctx, elki);
  ASSERT_EQ(first->releases.size(), 1u);
  int after_first = searches();
  // The first answer was stored at 1000, so at 1179 it is 179 s old and still reused.
  now_s += 179;
  EXPECT_EQ(s.server->watch().releases_for(ctx, elki), first);
  EXPECT_EQ(searches(), after_first);
  // At 1180 the age is exactly 180 s, which already counts as expired.
  now_s += 1;
  fake.nnm_fails(false);
  auto second = s.server->watch().releases_for(ctx, elki);
  EXPECT_NE(second, first);
  EXPECT_GT(searches(), after_first);

  // Without failures: 1800 s.
  int after_second = searches();
  // The second answer dates from 1180: at 2979 it is still reused, and one second later, at an age
  // of 1800 s, it is not.
  now_s += 1799;
  EXPECT_EQ(s.server->watch().releases_for(ctx, elki), second);
  EXPECT_EQ(searches(), after_second);
  now_s += 1;
  EXPECT_NE(s.server->watch().releases_for(ctx, elki), second);

  // Nothing found while a tracker failed: never stored, searched each time.
  fake.rows("Ёлки", {});
  fake.nnm_fails(true);
  // The third answer was stored at 2980 and would last until 4780. Moving to 7980 gets past it, so
  // the next call has to search again.
  now_s += 5000;
  auto empty = s.server->watch().releases_for(ctx, elki);
  EXPECT_TRUE(empty->releases.empty());
  int after_empty = searches();
  (void)s.server->watch().releases_for(ctx, elki);
  // The clock does not move between these two calls, so only an answer that was not stored can
  // raise the count.
  EXPECT_GT(searches(), after_empty);
}

TEST(ChoiceQueryOf, RequestValues) {
  auto query = [](std::string q) {
    http::Request req;
    req.query = std::move(q);
    return choice_query(req);
  };
  // An empty value and a missing key differ: "voice=" gives an empty string, while the absent
  // quality stays without a value.
  auto q = query("voice=&season=2");
  EXPECT_EQ(q.voice, std::optional<std::string>(""));
  EXPECT_FALSE(q.quality);
  EXPECT_EQ(q.season, std::optional<int>(2));
  q = query("quality=4K&season=abc");
  EXPECT_EQ(q.quality, std::optional<std::string>("4K"));
  EXPECT_EQ(q.season, std::optional<int>(0)) << "a season that does not read counts as 0";
  EXPECT_FALSE(query("").voice);
}

// The saved choice names season 4, which no release here has, while progress stands at season 3.
// The answer has to select 3.
TEST(OptionsRoute, AnswersWithPrefsAndResume) {
  testkit::FakeTrackers fake;
  std::string h(40, 'a');
  fake.rows("Во все тяжкие",
            {{"Во все тяжкие (Сезон 1-3) / Breaking Bad (2008) WEB-DL 1080p | LostFilm", h, 30},
             {"Во все тяжкие (Сезон 5) / Breaking Bad (2013) WEB-DL 720p | Кубик в Кубе",
              std::string(40, 'b'), 80}});
  testkit::UseFakeTrackers use(fake);
  Served s(test_server_config(), {catalog::snapshot_gz(catalog::small_snapshot())});
  auto ctx = Context::background();
  ASSERT_TRUE(s.server->store().set_prefs(ctx, "t1", {"LostFilm", "", 4}));
  state::Progress p;
  p.title_id = "t1";
  p.season = 3;
  p.episode = 2;
  p.hash = h;
  ASSERT_TRUE(s.server->store().set_progress(ctx, p));
  // Hides the file-level get and adds the server's base, so the calls below pass a path only.
  auto get = [&](const std::string& path) {
    auto r = httpc::fetch(ctx, {.url = s.base + path, .headers = {{"X-Lanto", "1"}}});
    EXPECT_TRUE(r);
    return r ? *r : httpc::Response{};
  };
  auto r = get("/api/title/t1/options");
  EXPECT_EQ(r.status, 200);
  // "Сезон 1-3" spreads into 1, 2, 3 and the other release adds 5. The picked quality is 1080p,
  // from the LostFilm release with 30 seeders, although the 720p one has 80: the selected voice
  // and season decide first. The comparison stops inside the resume hash, so later fields do not
  // matter.
  EXPECT_TRUE(r.body.starts_with(
      R"({"kind":"tv","voices":["LostFilm"],"qualities":["1080p","720p"],"seasons":[1,2,3,5],)"
      R"("selected":{"voice":"LostFilm","quality":"","season":3},"picked":{"voice":"LostFilm","quality":"1080p","season":3},)"
      R"("found":true,"resume":{"title_id":"t1","hash":"aaaa)"))
      << r.body;
  // A film has no seasons, so the requested season 2 is dropped and comes back as 0.
  auto movie = get("/api/title/m1/options?season=2");
  EXPECT_EQ(movie.body.find("\"seasons\""), std::string::npos);
  EXPECT_NE(movie.body.find(R"("selected":{"voice":"","quality":"","season":0})"),
            std::string::npos)
      << movie.body;
  auto missing = get("/api/title/zz/options");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("no such title", "not_found"));
}

}  // namespace
}  // namespace lanto

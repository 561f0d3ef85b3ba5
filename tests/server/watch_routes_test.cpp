// A catalog title's releases: gathering under its names and the cache rules.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "catalog/fixture.hpp"
#include "fake_trackers.hpp"
#include "server/served.hpp"

namespace lanto {
namespace {

std::string hash(char c) {
  return std::string(40, c);
}

httpc::Response get(const std::string& url) {
  auto r = httpc::fetch(Context::background(), {.url = url, .headers = {{"X-Lanto", "1"}}});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

TEST(TitleReleases, GathersUnderBothNamesOnce) {
  testkit::FakeTrackers fake;
  fake.rows("Матрица", {{"Матрица / The Matrix (1999) BDRip 1080p", hash('a'), 40},
                        {"Матрица: Перезагрузка (2003) 1080p", hash('b'), 90},
                        {"Матрица (2007) 720p", hash('c'), 5}});
  fake.rows("The Matrix", {{"The Matrix (1999) 2160p", hash('d'), 70},
                           {"Матрица / The Matrix (1999) BDRip 1080p", hash('a'), 40},
                           {"The Matrix OST (1999) FLAC (image)", hash('e'), 99}});
  fake.nnm_fails(true);
  testkit::UseFakeTrackers use(fake);
  Served s(test_server_config(), {catalog::snapshot_gz(catalog::small_snapshot())});

  auto r = get(s.base + "/api/title/m1/releases");
  EXPECT_EQ(r.status, 200);
  auto d = r.body.find("\"title\":\"The Matrix (1999) 2160p\"");
  auto a = r.body.find("\"title\":\"Матрица / The Matrix (1999) BDRip 1080p\"");
  EXPECT_NE(d, std::string::npos) << r.body;
  EXPECT_LT(d, a) << "by seeders";
  EXPECT_EQ(r.body.find(hash('a')), r.body.rfind(hash('a'))) << "one magnet, listed once";
  EXPECT_EQ(r.body.find("Перезагрузка"), std::string::npos);
  EXPECT_EQ(r.body.find("(2007)"), std::string::npos);
  EXPECT_EQ(r.body.find("FLAC"), std::string::npos);
  EXPECT_TRUE(r.body.ends_with(",\"failed\":[\"NNM-Club\"]}\n")) << r.body;

  auto missing = get(s.base + "/api/title/m404/releases");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such title\n");

  fake.nnm_fails(false);
  auto nothing = get(s.base + "/api/title/a1/releases");
  EXPECT_EQ(nothing.body, "{\"releases\":[]}\n");
}

TEST(TitleReleases, CacheAges) {
  testkit::FakeTrackers fake;
  fake.rows("Ёлки", {{"Ёлки (2010) 1080p", hash('a'), 40}});
  testkit::UseFakeTrackers use(fake);
  std::atomic<int64_t> now_s{1000};
  Server::Deps deps{catalog::snapshot_gz(catalog::small_snapshot()), [&] {
                      return ReleaseCache::Clock::time_point(std::chrono::seconds(now_s.load()));
                    }};
  Served s(test_server_config(), deps);
  auto ctx = Context::background();
  auto elki = *s.server->catalog().get(ctx, "m3");
  auto searches = [&] { return fake.rutor_requests(); };

  // NNM-Club fails: reused for 180 s only.
  fake.nnm_fails(true);
  auto first = s.server->releases_for(ctx, elki);
  ASSERT_EQ(first->releases.size(), 1u);
  int after_first = searches();
  now_s += 179;
  EXPECT_EQ(s.server->releases_for(ctx, elki), first);
  EXPECT_EQ(searches(), after_first);
  now_s += 1;
  fake.nnm_fails(false);
  auto second = s.server->releases_for(ctx, elki);
  EXPECT_NE(second, first);
  EXPECT_GT(searches(), after_first);

  // Without failures: 1800 s.
  int after_second = searches();
  now_s += 1799;
  EXPECT_EQ(s.server->releases_for(ctx, elki), second);
  EXPECT_EQ(searches(), after_second);
  now_s += 1;
  EXPECT_NE(s.server->releases_for(ctx, elki), second);

  // Nothing found while a tracker failed: never stored, searched each time.
  fake.rows("Ёлки", {});
  fake.nnm_fails(true);
  now_s += 5000;
  auto empty = s.server->releases_for(ctx, elki);
  EXPECT_TRUE(empty->releases.empty());
  int after_empty = searches();
  (void)s.server->releases_for(ctx, elki);
  EXPECT_GT(searches(), after_empty);
}

TEST(ReleaseCacheTest, DropsEntriesPastEveryReuseAge) {
  int64_t now_s = 0;
  ReleaseCache c([&] { return ReleaseCache::Clock::time_point(std::chrono::seconds(now_s)); });
  auto found = std::make_shared<const trackers::SearchResult>(
      trackers::SearchResult{{trackers::Release{}}, {}});
  for (int i = 0; i < 100; ++i) c.put("t" + std::to_string(i), found);
  EXPECT_EQ(c.size(), 100u);
  now_s = 1800;
  c.put("fresh", found);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(c.get("fresh"));
  c.put("bad",
        std::make_shared<const trackers::SearchResult>(trackers::SearchResult{{}, {"RuTor"}}));
  EXPECT_FALSE(c.get("bad"));
}

}  // namespace
}  // namespace lanto

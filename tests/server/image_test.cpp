// The image proxy: key rules, upstream URLs, sniffing, the disk folder and
// the memory LRU, against a fake image host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>
#include <future>

#include <atomic>
#include <mutex>

#include "base/files.hpp"
#include "base/gzip.hpp"
#include "base/http_client.hpp"
#include "server/image_cache.hpp"
#include "server/served.hpp"
#include "testkit/fake_site.hpp"

namespace lanto {
namespace {

std::string png(size_t size, char fill = 'x') {
  return "\x89PNG\r\n\x1a\n" + std::string(size - 8, fill);
}

// An image host: PNGs for paths ending in .png/.jpg, HTML under /html/.
struct FakeImages {
  std::mutex mu;
  std::vector<std::string> paths;
  std::string user_agent;
  size_t big = 0;  // when set, every image is this long
  testkit::FakeSite site{[this](http::Request& req, http::Response& res) {
    std::lock_guard g(mu);
    paths.push_back(req.path);
    user_agent = req.headers.get("User-Agent");
    if (req.path.find("/html/") != std::string::npos) {
      res.body = "<!DOCTYPE html><html><body>login</body></html>";
      return;
    }
    if (req.path.find("missing") != std::string::npos)
      return http::error(res, 404, "404 page not found");
    res.headers.set("Content-Type", "text/plain");  // never trusted: the bytes decide
    res.body = png(big ? big : 1000, static_cast<char>('a' + paths.size() % 26));
  }};
  std::vector<std::string> asked() {
    std::lock_guard g(mu);
    return paths;
  }
};

httpc::Response get(const std::string& url) {
  auto r = httpc::fetch(Context::background(), {.url = url});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

TEST(ImageUpstream, KeysAndSizes) {
  ImageSites sites{"http://tmdb", "http://shiki"};
  struct Case {
    const char* size;
    const char* key;
    const char* want;  // nullptr: bad image
  } cases[] = {
      {"w342", "abc.jpg", "http://tmdb/t/p/w342/abc.jpg"},
      {"w1280", "Back_drop-1.webp", "http://tmdb/t/p/w1280/Back_drop-1.webp"},
      {"w780", "a.jpeg", "http://tmdb/t/p/w780/a.jpeg"},
      {"w300", "abc.jpg", nullptr},
      {"original", "abc.jpg", nullptr},
      {"w185", "sub/abc.jpg", nullptr},
      {"w185", "../abc.jpg", nullptr},
      {"w185", "abc.gif", nullptr},
      {"w185", "abc.jpg?x=1", nullptr},
      {"w185", ".jpg", nullptr},
      {"w999", "shiki:/system/animes/original/5114.jpg",
       "http://shiki/system/animes/original/5114.jpg"},
      {"w185", "shiki:/system/animes/original/5114.jpg",
       "http://shiki/system/animes/original/5114.jpg"},
      {"w185", "shiki:/system/x.gif", nullptr},
      {"w185", "shiki:/uploads/x.jpg", nullptr},
      {"w185", "shiki:/system/a b.jpg", nullptr},
      {"w185", "shiki:", nullptr},
      {"w185", "shiki:/system/../../../x.jpg", nullptr},
      {"w185", "shiki:/system/animes/./x.jpg", nullptr},
      {"w185", "shiki:/system//x.jpg", nullptr},
      {"w185", "shiki:/system/..", nullptr},
  };
  for (const auto& c : cases) {
    auto got = image_upstream(sites, c.size, c.key);
    if (c.want)
      EXPECT_EQ(got.value_or("(bad)"), c.want) << c.size << " " << c.key;
    else
      EXPECT_FALSE(got) << c.size << " " << c.key;
  }
}

TEST(ImageRoute, FetchesOnceServesWithCacheHeaders) {
  FakeImages up;
  testkit::ScopedEnv tmdb{"LANTO_TMDB_IMAGE_URL", up.site.url()};
  testkit::ScopedEnv shiki{"LANTO_SHIKI_URL", up.site.url() + "/shiki"};
  Served s;
  auto r = get(s.base + "/img/w342/abc.jpg");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "image/png");
  EXPECT_EQ(r.header("cache-control"), "public, max-age=604800");
  EXPECT_EQ(r.body.size(), 1000u);
  EXPECT_EQ(get(s.base + "/img/w342/abc.jpg").body, r.body);
  EXPECT_EQ(up.user_agent, std::string("lanto (") + config::download_host() + ")");

  // One Shikimori image whatever the size.
  EXPECT_EQ(get(s.base + "/img/w185/shiki:/system/animes/original/1.jpg").status, 200);
  EXPECT_EQ(get(s.base + "/img/w999/shiki:/system/animes/original/1.jpg").status, 200);
  EXPECT_EQ(up.asked(),
            (std::vector<std::string>{"/t/p/w342/abc.jpg", "/shiki/system/animes/original/1.jpg"}));

  for (const char* bad : {"/img/w300/abc.jpg", "/img/w185/abc.gif", "/img/w185/sub/abc.jpg",
                          "/img/w185/..%2Fa.jpg"}) {
    auto b = get(s.base + bad);
    EXPECT_EQ(b.status, 400) << bad;
    EXPECT_EQ(b.body, testkit::error_body("bad image", "bad_request")) << bad;
  }
  EXPECT_EQ(up.asked().size(), 2u) << "a bad key makes no request";

  auto html = get(s.base + "/img/w185/shiki:/system/html/x.png");
  EXPECT_EQ(html.status, 502);
  std::string url = up.site.url() + "/shiki/system/html/x.png";
  EXPECT_EQ(html.body, testkit::error_body(url + ": not an image", "unavailable"));
  EXPECT_FALSE(s.server->images().in_memory(url));
  EXPECT_FALSE(files::read(s.server->images().file(url)));

  auto missing = get(s.base + "/img/w185/missing.jpg");
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(
      missing.body,
      testkit::error_body(up.site.url() + "/t/p/w185/missing.jpg: 404 Not Found", "unavailable"));
}

TEST(ImageCacheTest, DiskSurvivesRestartMemoryNeedsNoDisk) {
  FakeImages up;
  testkit::TempDir dir;
  std::string url = up.site.url() + "/t/p/w185/a.png";
  {
    ImageCache c(64 << 20, dir.file("img"));
    auto img = c.get(Context::background(), url);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->content_type, "image/png");
    auto disk = files::read(c.file(url));
    ASSERT_TRUE(disk);
    EXPECT_EQ(*disk, *img->body);
    EXPECT_EQ(c.file(url).substr(c.file(url).rfind('/') + 1).size(), 40u);
    // From memory: even with the file gone, no request and the same bytes.
    ASSERT_EQ(unlink(c.file(url).c_str()), 0);
    auto again = c.get(Context::background(), url);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->body, *img->body);
    EXPECT_EQ(up.asked().size(), 1u);
    ASSERT_TRUE(files::write(c.file(url), *img->body));
  }
  {
    ImageCache restarted(64 << 20, dir.file("img"));
    auto img = restarted.get(Context::background(), url);
    ASSERT_TRUE(img);
    EXPECT_EQ(up.asked().size(), 1u) << "served from disk without a request";
  }
  {
    // A file that is not an image is fetched again and replaced.
    ImageCache restarted(64 << 20, dir.file("img"));
    ASSERT_TRUE(files::write(restarted.file(url), "<html>oops</html>"));
    ASSERT_TRUE(restarted.get(Context::background(), url));
    EXPECT_EQ(up.asked().size(), 2u);
    EXPECT_TRUE(is_image(*files::read(restarted.file(url))));
  }
}

// Whatever else is planted in the cache folder is never followed, waited
// on or written through.
TEST(ImageCacheTest, LinksAndFifosPlantedInTheCacheAreNeitherFollowedNorWaitedOn) {
  FakeImages up;
  testkit::TempDir dir;
  std::string url = up.site.url() + "/t/p/w185/a.png";
  ImageCache c(64 << 20, dir.file("img"));
  std::string target = dir.file("target");
  ASSERT_TRUE(files::write(target, "keep me"));
  // A link where the image goes, and one where its temporary file went.
  ASSERT_EQ(::symlink(target.c_str(), c.file(url).c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (c.file(url) + ".tmp").c_str()), 0);
  auto img = c.get(Context::background(), url);
  ASSERT_TRUE(img);
  EXPECT_EQ(*files::read(target), "keep me") << "the link's target is untouched";
  EXPECT_EQ(up.asked().size(), 1u) << "the link was not read as the image";
  // A FIFO in the image's place: a restarted cache does not wait on it.
  std::string url2 = up.site.url() + "/t/p/w185/b.png";
  ASSERT_EQ(::mkfifo(c.file(url2).c_str(), 0644), 0);
  ImageCache restarted(64 << 20, dir.file("img"));
  auto fifo =
      std::async(std::launch::async, [&] { return restarted.get(Context::background(), url2); });
  ASSERT_EQ(fifo.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(fifo.get());
}

TEST(ImageCacheTest, CutsAtFourMebibytes) {
  FakeImages up;
  up.big = (4 << 20) + 12345;
  testkit::TempDir dir;
  ImageCache c(64 << 20, dir.file("img"));
  auto img = c.get(Context::background(), up.site.url() + "/big.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->body->size(), size_t{4 << 20});
}

TEST(ImageCacheTest, KeepsTheSixtyFourMostRecentMebibytes) {
  testkit::TempDir dir;
  ImageCache c(64 << 20, dir.file("img"));
  auto body = std::make_shared<const std::string>(png(1 << 20));
  for (int i = 0; i < 70; ++i) c.remember({"u" + std::to_string(i), "image/png", body});
  EXPECT_EQ(c.memory_bytes(), size_t{64} << 20);
  EXPECT_FALSE(c.in_memory("u5"));
  EXPECT_TRUE(c.in_memory("u6"));
  EXPECT_TRUE(c.in_memory("u69"));
  // A use moves an image to the front: u6 now outlives u7.
  ASSERT_TRUE(c.get(Context::background(), "u6"));
  c.remember({"u70", "image/png", body});
  EXPECT_TRUE(c.in_memory("u6"));
  EXPECT_FALSE(c.in_memory("u7"));
  // One image over the limit stays alone.
  ImageCache tiny(10, dir.file("img2"));
  tiny.remember({"a", "image/png", body});
  EXPECT_TRUE(tiny.in_memory("a"));
  tiny.remember({"b", "image/png", body});
  EXPECT_FALSE(tiny.in_memory("a"));
  EXPECT_TRUE(tiny.in_memory("b"));
}

TEST(ImageCacheTest, WarmsHomePosters) {
  FakeImages up;
  testkit::ScopedEnv tmdb{"LANTO_TMDB_IMAGE_URL", up.site.url()};
  catalog::Snapshot snap;
  snap.version = "v";
  snap.titles = {
      {.id = "m1", .kind = TitleKind::movie, .name = "A", .poster = "/a.jpg"},
      {.id = "a1", .kind = TitleKind::anime, .name = "B", .poster = "shiki:/system/b.jpg"},
      {.id = "m2", .kind = TitleKind::movie, .name = "C"}};
  snap.shelves = {{"s1", "S1", {"m1", "a1", "m2"}}, {"s2", "S2", {"m1"}}};
  testkit::ScopedEnv shiki{"LANTO_SHIKI_URL", up.site.url() + "/shiki"};
  Served s(test_server_config(), {gzip::compress(to_json_line(snap), "catalog.json")});
  ASSERT_TRUE(
      testkit::eventually([&] { return up.asked().size() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(up.asked(), (std::vector<std::string>{"/t/p/w185/a.jpg", "/shiki/system/b.jpg"}));
}

}  // namespace
}  // namespace lanto

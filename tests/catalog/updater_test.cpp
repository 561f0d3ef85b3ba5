#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "base/log.hpp"
#include "catalog/updater.hpp"
#include "fixture.hpp"
#include "testkit/fake_site.hpp"

namespace lanto::catalog {
namespace {

// The download site: files by path, and every path asked for.
struct FakeDownloads {
  std::mutex mu;
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  testkit::FakeSite site{[this](http::Request& req, http::Response& res) {
    std::lock_guard g(mu);
    asked.push_back(req.path);
    auto it = files.find(req.path);
    if (it == files.end()) return http::error(res, 404, "404 page not found");
    res.body = it->second;
  }};
  void put(const std::string& path, std::string body) {
    std::lock_guard g(mu);
    files[path] = std::move(body);
  }
  std::vector<std::string> requests() {
    std::lock_guard g(mu);
    return asked;
  }
};

struct LogLines {
  LogLines() {
    log::set_sink([this](log::Level, const std::string& line) {
      std::lock_guard g(mu);
      lines.push_back(line);
    });
  }
  ~LogLines() { log::set_sink(nullptr); }
  std::string all() {
    std::lock_guard g(mu);
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

std::string delta_gz(const Delta& d) {
  return gzip::compress(to_json_line(d), "catalog.json");
}

TEST(Updater, EmptyURLMakesNoRequest) {
  OpenCatalog oc;
  auto ctx = Context::background().with_timeout(std::chrono::seconds(5));
  Updater(*oc.cat, "").update_catalog(ctx);  // returns at once
  EXPECT_FALSE(ctx.err());
}

TEST(Updater, AppliesTheDeltaForOurBase) {
  OpenCatalog oc;
  FakeDownloads dl;
  LogLines logs;
  Delta d{
      oc.cat->base(), "2026-11-02T08:00", {title("m9", "movie", "Дюна", "Dune", 2021)}, {"m3"}, {}};
  dl.put(
      "/catalog/index.json",
      R"({"latest":"2026-11-02T08:00","deltas":{"2026-10-15T21:01":"from 2026/10.json.gz","old":"x"}})");
  dl.put("/catalog/from 2026/10.json.gz", "wrong file");  // the name is one segment, never a folder
  dl.put("/catalog/from%202026%2F10.json.gz", delta_gz(d));
  // Trailing slashes are dropped: exactly one "/" before index.json.
  ASSERT_TRUE(Updater(*oc.cat, dl.site.url() + "/catalog//").update_once(Context::background()));
  auto ctx = Context::background();
  EXPECT_EQ(oc.cat->version(ctx), "2026-11-02T08:00");
  EXPECT_TRUE(oc.cat->get(ctx, "m9"));
  EXPECT_FALSE(oc.cat->get(ctx, "m3"));
  EXPECT_EQ(dl.requests(),
            (std::vector<std::string>{"/catalog/index.json", "/catalog/from%202026%2F10.json.gz"}));
  EXPECT_NE(logs.all().find("msg=\"catalog updated\" version=2026-11-02T08:00 titles=1"),
            std::string::npos)
      << logs.all();

  // Now current: the next run fetches only the index and logs nothing.
  ASSERT_TRUE(Updater(*oc.cat, dl.site.url() + "/catalog").update_once(ctx));
  EXPECT_EQ(dl.requests().size(), 3u);
}

TEST(Updater, NothingNewerDoesNothing) {
  OpenCatalog oc;
  FakeDownloads dl;
  for (const char* latest : {"2026-10-15T21:01", "2025-01-01T00:00", ""}) {
    dl.put("/index.json",
           std::string(R"({"latest":")") + latest + R"(","deltas":{"2026-10-15T21:01":"d.gz"}})");
    EXPECT_TRUE(Updater(*oc.cat, dl.site.url()).update_once(Context::background())) << latest;
  }
  for (const auto& p : dl.requests()) EXPECT_EQ(p, "/index.json");
}

TEST(Updater, FailuresAreReportedAndChangeNothing) {
  OpenCatalog oc;
  FakeDownloads dl;
  auto run = [&] { return Updater(*oc.cat, dl.site.url()).update_once(Context::background()); };

  auto r = run();  // no index at all
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), dl.site.url() + "/index.json: 404 Not Found");

  dl.put("/index.json", R"({"latest":"2027-01-01T00:00","deltas":{"2020-01-01T00:00":"d.gz"}})");
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no delta for base 2026-10-15T21:01 (a newer release is needed)");

  dl.put("/index.json", R"({"latest":"2027-01-01T00:00","deltas":{"2026-10-15T21:01":"d.gz"}})");
  dl.put("/d.gz", "{\"not\":\"gzip\"}");
  r = run();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("gzip"), std::string::npos) << r.error().text();

  dl.put("/d.gz", gzip::compress("{\"upsert\":"));
  EXPECT_FALSE(run());

  // A delta whose own base differs is refused by Apply.
  dl.put("/d.gz",
         delta_gz({"2019-01-01T00:00", "2027-01-01T00:00", {title("m9", "movie", "X")}, {}, {}}));
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "delta is against 2019-01-01T00:00, catalog base is 2026-10-15T21:01");

  dl.put("/index.json", "[1,2]");
  EXPECT_FALSE(run());
  EXPECT_EQ(oc.cat->version(Context::background()), "2026-10-15T21:01");
  EXPECT_FALSE(oc.cat->get(Context::background(), "m9"));
}

TEST(Updater, LoopLogsFailureAndEndsWithItsContext) {
  OpenCatalog oc;
  FakeDownloads dl;
  LogLines logs;
  auto ctx = Context::background().with_cancel();
  std::thread t([&] { Updater(*oc.cat, dl.site.url()).update_catalog(ctx); });
  // The first try's failure is logged, then the loop pauses: only then is
  // it cancelled (a cancel during the request would be the logged error).
  ASSERT_TRUE(testkit::eventually(
      [&] { return logs.all().find("msg=\"catalog update\"") != std::string::npos; },
      std::chrono::seconds(10)));
  ctx.cancel();  // ends the 12-hour pause
  t.join();
  EXPECT_NE(logs.all().find("level=WARN msg=\"catalog update\" err=\"" + dl.site.url() +
                            "/index.json: 404 Not Found\""),
            std::string::npos)
      << logs.all();
}

}  // namespace
}  // namespace lanto::catalog

// The window's API client against a real HTTP server on 127.0.0.1.
#include "desktop/api/client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "fake_service.hpp"
#include "http/server.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

using namespace std::chrono_literals;

TEST(ApiForms, SortedKeysAndTheirRules) {
  EXPECT_EQ(browse_form(TitleKind::movie, "", "pop", 0, 0),
            "genre=&kind=movie&limit=60&offset=0&sort=pop");
  EXPECT_EQ(browse_form(TitleKind::tv, "", "rating", 2010, 60),
            "genre=&kind=tv&limit=60&offset=60&rating=7&sort=rating&year=2010");
  EXPECT_EQ(browse_form(TitleKind::anime, "драма", "year", 0, 0),
            "genre=%D0%B4%D1%80%D0%B0%D0%BC%D0%B0&kind=anime&limit=60&offset=0&sort=year");
  EXPECT_EQ(choice_form({"", "", 0}), "quality=&voice=");
  EXPECT_EQ(
      choice_form({"Кубик в Кубе", "4K", 2}),
      "quality=4K&season=2&voice=%D0%9A%D1%83%D0%B1%D0%B8%D0%BA+%D0%B2+%D0%9A%D1%83%D0%B1%D0%B5");
}

TEST(ApiClient, PathsQueriesAndTheLantoHeader) {
  FakeService svc;
  svc.answer = [](http::Request& req, http::Response& res) {
    res.headers.set("Content-Type", "application/json");
    res.body =
        req.path.ends_with("/files") ? R"({"hash":")" + std::string(40, 'a') + R"("})" : "{}";
  };
  ApiClient c(svc.base());
  EXPECT_TRUE(c.options("a/b?c", std::nullopt));
  EXPECT_TRUE(c.options("m1", Choice{"Дубляж", "", 0}));
  EXPECT_TRUE(c.files("t1", {"", "1080p", 3}));
  EXPECT_TRUE(c.set_prefs("t1", {"LostFilm", "720p", 2}));
  c.cancel_preload(testkit::repeated_hash('a'), 3);
  auto seen = svc.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "GET /api/title/a%2Fb%3Fc/options ") << "one path segment, no query";
  EXPECT_EQ(seen[1],
            "GET /api/title/m1/options?quality=&voice=%D0%94%D1%83%D0%B1%D0%BB%D1%8F%D0%B6 ")
      << "no season key for season 0";
  EXPECT_EQ(seen[2], "GET /api/title/t1/files?quality=1080p&season=3&voice= ");
  EXPECT_EQ(seen[3],
            R"(POST /api/title/t1/prefs {"quality":"720p","season":2,"voice":"LostFilm"})");
  EXPECT_EQ(seen[4], "DELETE /api/preload/" + std::string(40, 'a') + "/3 ");
  for (const auto& h : svc.lanto_headers()) EXPECT_EQ(h, "1");
}

TEST(ApiClient, ErrorStatusIsItsTextAndTheTrimmedBodyCut) {
  FakeService svc;
  svc.answer = [](http::Request& req, http::Response& res) {
    res.status = req.path == "/api/title/x" ? 404 : 500;
    res.body = req.path == "/api/title/x" ? "no such title\n" : "  " + std::string(5000, 'e');
  };
  ApiClient c(svc.base());
  auto missing = c.title("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "404 Not Found: no such title");
  auto broken = c.lan();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "500 Internal Server Error: " + std::string(1022, 'e'));
}

TEST(ApiClient, DecodesAnswersWithNullsAndAbsentKeys) {
  FakeService svc;
  svc.answer = [](http::Request& req, http::Response& res) {
    if (req.path.ends_with("/options"))
      res.body =
          R"({"kind":"movie","voices":null,"qualities":null,"selected":{"voice":"Дубляж","quality":"4K","season":0},)"
          R"("picked":{"voice":"","quality":"","season":0},"found":false,"failed":["NNM-Club"]})";
    else if (req.path == "/api/continue")
      res.body =
          R"([{"title":{"id":"t1","k":"tv","t":"Шоу","y":2008},"progress":{"title_id":"t1","hash":"ab","file":3,"episode":2,"position":30.5,"duration":60,"finished":false,"updated":1}},)"
          R"({"title":{"id":"t2","k":"cartoon","t":"Мульт"},"progress":{"title_id":"t2","hash":")" +
          std::string(40, 'B') + R"("}}])";
    else if (req.path.ends_with("/files"))
      res.body = R"({"hash":"not a hash","episodes":[]})";
    else
      res.body = R"({"releases":[]})";
  };
  ApiClient c(svc.base());
  auto o = c.options("m1", std::nullopt);
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_TRUE(o->voices.empty());
  EXPECT_EQ(o->selected, (Choice{"Дубляж", "4K", 0}));
  EXPECT_EQ(o->failed, std::vector<std::string>{"NNM-Club"});
  EXPECT_FALSE(o->resume);
  auto cont = c.continue_list();
  ASSERT_TRUE(cont) << cont.error().text();
  ASSERT_GE(cont->size(), 1u);
  EXPECT_EQ((*cont)[0].title.name, "Шоу");
  EXPECT_EQ((*cont)[0].progress.episode, 2);
  EXPECT_EQ((*cont)[0].progress.position, 30.5);
  // Kinds and hashes are read as values: an unknown kind is none, and a
  // saved progress whose hash names no torrent keeps its place in the list.
  EXPECT_EQ(o->kind, TitleKind::movie);
  EXPECT_EQ((*cont)[0].title.kind, TitleKind::tv);
  EXPECT_EQ((*cont)[0].progress.hash, InfoHash{});
  ASSERT_EQ(cont->size(), 2u);
  EXPECT_FALSE((*cont)[1].title.kind) << "a kind from a newer service";
  EXPECT_EQ((*cont)[1].progress.hash, testkit::repeated_hash('b')) << "either case";
  auto files = c.files("t1", {});
  ASSERT_FALSE(files) << "a file list must name its torrent";
  EXPECT_NE(files.error().text().find("not a torrent hash"), std::string::npos)
      << files.error().text();
  auto rel = c.search("x");
  ASSERT_TRUE(rel);
  EXPECT_TRUE(rel->failed.empty()) << "an absent list reads as empty";
  svc.answer = [](http::Request&, http::Response& res) { res.body = "null"; };
  auto none = c.home();
  ASSERT_TRUE(none) << "a null list is an empty one";
  EXPECT_TRUE(none->empty());
  svc.answer = [](http::Request&, http::Response& res) { res.body = "{not json"; };
  EXPECT_FALSE(c.lan());
}

TEST(ApiClient, ImagesAreAPlainGetWithoutRetries) {
  FakeService svc;
  svc.answer = [](http::Request& req, http::Response& res) {
    if (req.path == "/img/w185/a.jpg") {
      res.body = std::string("\xff\xd8 jpeg", 7);
    } else {
      res.status = 404;
      res.body = "no such image\n";
    }
  };
  ApiClient c(svc.base());
  auto img = c.image("w185", "/a.jpg");
  ASSERT_TRUE(img);
  EXPECT_EQ(*img, std::string("\xff\xd8 jpeg", 7));
  auto none = c.image("w185", "/b.jpg");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "404 Not Found: no such image");
  EXPECT_EQ(none.error().kind(), Kind::none) << "not the service's error answer";
  EXPECT_EQ(svc.lanto_headers(), (std::vector<std::string>{"", ""}));
}

TEST(ApiClient, StreamHeadAsksForARangeAndTakesNoMore) {
  FakeService svc;
  std::string range;
  svc.answer = [&range](http::Request& req, http::Response& res) {
    range = std::string(req.headers.get("Range"));
    if (req.path != "/stream/" + std::string(40, 'a') + "/2")
      return http::error(res, 404, "torrent is not open");
    res.body = std::string(5000, 'x');  // a server that ignores the range
  };
  ApiClient c(svc.base());
  auto head = c.stream_head(testkit::repeated_hash('a'), 2, 1024);
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(range, "bytes=0-1023");
  EXPECT_EQ(head->size(), 1024u);
  auto closed = c.stream_head(testkit::repeated_hash('c'), 0, 1024);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "torrent is not open");
  EXPECT_EQ(closed.error().kind(), Kind::not_found);
}

TEST(ApiClient, AServerThatComesUpLateIsReachedByARetryWithTheSameBody) {
  int port = testkit::free_port();
  ApiClient c("http://127.0.0.1:" + std::to_string(port));
  std::unique_ptr<FakeService> late;
  std::thread starter([&] {
    std::this_thread::sleep_for(3s);
    late = std::make_unique<FakeService>(port);
  });
  Progress p;
  p.title_id = "t1";
  p.hash = testkit::repeated_hash('a');
  auto saved = c.save_progress(p);
  starter.join();
  ASSERT_TRUE(saved) << saved.error().text();
  auto seen = late->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find(R"("title_id":"t1")"), std::string::npos) << seen[0];
}

TEST(ApiClient, QuitIsAskedOnceEvenWhenNobodyListens) {
  FakeService svc;
  ApiClient c(svc.base());
  c.quit();
  EXPECT_EQ(svc.seen(), (std::vector<std::string>{"POST /api/quit "}));
  EXPECT_EQ(svc.lanto_headers(), (std::vector<std::string>{"1"}));

  // The window closes at once instead of retrying for the usual 10 s.
  ApiClient gone("http://127.0.0.1:" + std::to_string(testkit::free_port()));
  auto start = std::chrono::steady_clock::now();
  gone.quit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ApiClient, NobodyListeningEndsWithTheRefusedError) {
  int port = testkit::free_port();
  ApiClient c("http://127.0.0.1:" + std::to_string(port),
              {.refused_retries = 2, .retry_wait = 10ms});
  auto r = c.lan();
  ASSERT_FALSE(r);
  EXPECT_TRUE(refused(r.error())) << r.error().text();
  EXPECT_NE(r.error().text().find("refused"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace lanto::desktop

// The torrent, stream and preload routes over real HTTP on a real swarm.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/http_client.hpp"
#include "http/server.hpp"
#include "server/served.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

using namespace std::chrono_literals;

class TorrentRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { swarm = new testkit::Swarm("video,series"); }
  static void TearDownTestSuite() {
    delete swarm;
    swarm = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(swarm->ok());
    served_ = std::make_unique<Served>();
    ASSERT_TRUE(served_->server);
    served_->server->quit = [this] { quits_++; };
    base_ = served_->base;
  }
  void TearDown() override { served_.reset(); }

  httpc::Response call(const std::string& method, const std::string& path,
                       const std::string& body = "",
                       std::vector<std::pair<std::string, std::string>> headers = {
                           {"X-Lanto", "1"}}) {
    auto r = httpc::fetch(
        Context::background(),
        {.method = method, .url = base_ + path, .headers = headers, .body = body, .timeout = 120s});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : httpc::Response{};
  }
  std::string open(const testkit::SwarmFixture& fx) {
    auto r = call("POST", "/api/open", R"({"kind":"magnet","value":")" + fx.magnet + R"("})");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  Server& server() { return *served_->server; }
  int port() { return served_->http->port(); }

  static testkit::Swarm* swarm;
  std::unique_ptr<Served> served_;
  std::string base_;
  std::atomic<int> quits_{0};
};

testkit::Swarm* TorrentRoutes::swarm = nullptr;

TEST_F(TorrentRoutes, OpenDescribesAndStatusLists) {
  auto empty = call("GET", "/api/status");
  EXPECT_EQ(empty.body, "{\"cache_mb\":0,\"torrents\":[]}\n");
  EXPECT_EQ(empty.header("Content-Type"), "application/json");

  const auto& fx = (*swarm)["video"];
  std::string want = "{\"hash\":\"" + fx.hash +
                     "\",\"name\":\"Test.Film.2020.1080p.MKV\",\"files\":[{\"id\":0,"
                     "\"path\":\"Test.Film.2020.1080p.MKV\",\"size\":" +
                     std::to_string(fx.files[0].size) + "}]}\n";
  EXPECT_EQ(open(fx), want);
  EXPECT_EQ(call("GET", "/api/torrent/" + fx.hash).body, want);
  auto missing = call("GET", "/api/torrent/" + std::string(40, 'e'));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("torrent is not open", "not_found"));
  auto st = call("GET", "/api/status");
  EXPECT_NE(st.body.find("\"name\":\"Test.Film.2020.1080p.MKV\",\"down_mbit\":0,\"peers\":"),
            std::string::npos)
      << st.body;
}

TEST_F(TorrentRoutes, OpenErrors) {
  struct Case {
    std::string body;
    int status;
    std::string want;
  };
  const Case cases[] = {
      {"", 400, testkit::error_body("EOF", "bad_request")},
      {"{\"kind\":5}", 400, ""},
      {"{not json", 400, ""},
      // A source kind or a magnet link that cannot be read is the request's fault.
      {R"({"kind":"file","value":"x"})", 400,
       testkit::error_body("unknown source kind \"file\"", "bad_request")},
      {R"({"kind":"magnet","value":"magnet:?xt=urn:btih:zz"})", 400, ""},
  };
  for (const Case& c : cases) {
    auto r = call("POST", "/api/open", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    if (!c.want.empty()) {
      EXPECT_EQ(r.body, c.want);
    }
    EXPECT_TRUE(r.body.ends_with("\n"));
  }
  auto no_header = call("POST", "/api/open", "{}", {});
  EXPECT_EQ(no_header.status, 403);
  EXPECT_EQ(no_header.body, testkit::error_body("forbidden", "forbidden"));
}

TEST_F(TorrentRoutes, StreamsWholeFilesAndRanges) {
  for (const char* name : {"video", "series"}) {
    const auto& fx = (*swarm)[name];
    open(fx);
    for (size_t i = 0; i < fx.files.size(); ++i) {
      auto r = call("GET", "/stream/" + fx.hash + "/" + std::to_string(i));
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
      EXPECT_EQ(testkit::sha256_hex(r.body), testkit::sha256_file(fx.files[i].source))
          << fx.files[i].path;
    }
  }
  const auto& fx = (*swarm)["video"];
  std::string source;
  {
    std::ifstream f(fx.files[0].source, std::ios::binary);
    source.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::string url = "/stream/" + fx.hash + "/0/film.mkv";
  auto whole = call("GET", url);
  EXPECT_EQ(whole.header("Content-Type"), "video/x-matroska") << ".MKV is matroska too";

  auto one = call("GET", url, "", {{"Range", "bytes=1000-1999"}});
  EXPECT_EQ(one.status, 206);
  EXPECT_EQ(one.header("Content-Range"), "bytes 1000-1999/" + std::to_string(source.size()));
  EXPECT_EQ(one.body, source.substr(1000, 1000));

  auto two = call("GET", url, "", {{"Range", "bytes=0-9, 500-509"}});
  EXPECT_EQ(two.status, 206);
  EXPECT_TRUE(two.header("Content-Type").starts_with("multipart/byteranges; boundary="))
      << two.header("Content-Type");
  EXPECT_NE(two.body.find(source.substr(500, 10)), std::string::npos);
  EXPECT_NE(two.body.find("Content-Range: bytes 0-9/" + std::to_string(source.size())),
            std::string::npos);

  auto tail = call("GET", url, "", {{"Range", "bytes=-100"}});
  EXPECT_EQ(tail.body, source.substr(source.size() - 100));

  struct Bad {
    std::string range;
    int status;
    std::string body;
  };
  const Bad bad[] = {
      {"bytes=" + std::to_string(source.size() + 10) + "-", 416,
       testkit::error_body("invalid range: failed to overlap", "bad_request")},
      {"bytes=20-10", 416, testkit::error_body("invalid range", "bad_request")},
      {"pages=1-2", 416, testkit::error_body("invalid range", "bad_request")},
      {"bytes=abc", 416, testkit::error_body("invalid range", "bad_request")},
  };
  for (const Bad& b : bad) {
    auto r = call("GET", url, "", {{"Range", b.range}});
    EXPECT_EQ(r.status, b.status) << b.range;
    EXPECT_EQ(r.body, b.body) << b.range;
  }
  // Overlapping ranges that add up past the size get the whole file.
  auto overlap = call("GET", url, "", {{"Range", "bytes=0-,0-"}});
  EXPECT_EQ(overlap.status, 200);
  EXPECT_EQ(overlap.body.size(), source.size());

  auto head = call("HEAD", url);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(source.size()));
  EXPECT_EQ(head.body, "");

  auto badid = call("GET", "/stream/" + fx.hash + "/x");
  EXPECT_EQ(badid.status, 400);
  EXPECT_EQ(badid.body, testkit::error_body("bad file id", "bad_request"));
  auto nofile = call("GET", "/stream/" + fx.hash + "/99");
  EXPECT_EQ(nofile.status, 404);
  EXPECT_EQ(nofile.body, testkit::error_body("no file 99", "not_found"));
  auto notopen = call("GET", "/stream/" + std::string(40, 'd') + "/0");
  EXPECT_EQ(notopen.body, testkit::error_body("torrent is not open", "not_found"));
}

TEST_F(TorrentRoutes, FfprobeReadsTheStream) {
  const auto& fx = (*swarm)["video"];
  open(fx);
  auto r =
      testkit::run_process({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                            "-of", "csv=p=0", base_ + "/stream/" + fx.hash + "/0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "video\naudio\naudio\naudio\n");
}

TEST_F(TorrentRoutes, AudioTracksOfStreamedFiles) {
  const auto& video = (*swarm)["video"];
  open(video);
  auto t = call("GET", "/api/tracks/" + video.hash + "/0");
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.body,
            "[{\"number\":1,\"name\":\"Дубляж\",\"language\":\"rus\"},{\"number\":2,\"name\":"
            "\"DreamCast\","
            "\"language\":\"rus\"},{\"number\":3,\"name\":\"Original\",\"language\":\"eng\"}]\n");
  const auto& series = (*swarm)["series"];
  open(series);
  for (size_t i = 0; i < series.files.size(); ++i) {
    const std::string& p = series.files[i].path;
    if (p.ends_with(".mp4") || p.ends_with(".nfo") || p.ends_with("E01.1080p.mkv")) {
      // Not Matroska by name, or Matroska by name but random bytes: [].
      EXPECT_EQ(call("GET", "/api/tracks/" + series.hash + "/" + std::to_string(i)).body, "[]\n")
          << p;
    }
  }
  auto none = call("GET", "/api/tracks/" + series.hash + "/99");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, testkit::error_body("no file 99", "not_found"));
  EXPECT_EQ(call("GET", "/api/tracks/" + std::string(40, 'f') + "/0").body,
            testkit::error_body("torrent is not open", "not_found"));
}

TEST_F(TorrentRoutes, LanAnswers) {
  auto r = call("GET", "/api/lan");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with("{\"addrs\":[")) << r.body;
  EXPECT_TRUE(r.body.ends_with("}\n"));
}

TEST_F(TorrentRoutes, PreloadRoutes) {
  const auto& fx = (*swarm)["series"];
  open(fx);
  std::string path = "/api/preload/" + fx.hash + "/1";
  auto started = call("POST", path);
  EXPECT_EQ(started.status, 200) << started.body;
  EXPECT_TRUE(started.body.starts_with("{\"done\":")) << started.body;
  ASSERT_TRUE(testkit::eventually(
      [&] { return call("GET", path).body.find("\"ready\":true") != std::string::npos; }, 30s));
  EXPECT_EQ(call("GET", "/api/preload/" + fx.hash + "/x").status, 404)
      << "x reads as file 0: not preloading";
  EXPECT_EQ(call("DELETE", path).status, 200);
  auto gone = call("GET", path);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, testkit::error_body("not preloading", "not_found"));
  EXPECT_EQ(call("DELETE", "/api/preload/" + fx.hash + "/7").status, 200);
  auto bad = call("POST", "/api/preload/" + fx.hash + "/99");
  EXPECT_EQ(bad.status, 404);
  EXPECT_EQ(bad.body, testkit::error_body("no file 99", "not_found"));
}

TEST_F(TorrentRoutes, PlayerThatLeavesReleasesItsReader) {
  const auto& fx = (*swarm)["series"];
  open(fx);
  {
    testkit::RawConn c("127.0.0.1", port());
    c.send("GET /stream/" + fx.hash + "/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string some = c.read_all(300ms);
    EXPECT_NE(some.find("200 OK"), std::string::npos);
  }
  EXPECT_TRUE(testkit::eventually(
      [&] {
        auto st = server().engine().statuses();
        return st.size() == 1 && st[0].streams == 0;
      },
      5s));
}

TEST_F(TorrentRoutes, HundredsOfConcurrentRangeRequests) {
  const auto& fx = (*swarm)["series"];
  open(fx);
  std::string source;
  {
    std::ifstream f(fx.files[1].source, std::ios::binary);
    source.assign(std::istreambuf_iterator<char>(f), {});
  }
  constexpr int kClients = 200;
  std::vector<std::thread> clients;
  std::atomic<int> right{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      int64_t start =
          (static_cast<int64_t>(i) * 104729) % static_cast<int64_t>(source.size() - 5000);
      std::string range = "bytes=" + std::to_string(start) + "-" + std::to_string(start + 4999);
      auto r = httpc::fetch(Context::background(), {.url = base_ + "/stream/" + fx.hash + "/1",
                                                    .headers = {{"Range", range}},
                                                    .timeout = 60s});
      if (r && r->status == 206 && r->body == source.substr(static_cast<size_t>(start), 5000))
        ++right;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(right.load(), kClients);
  EXPECT_TRUE(testkit::eventually(
      [&] {
        auto st = server().engine().statuses();
        return st.size() == 1 && st[0].streams == 0;
      },
      5s))
      << "every reader is closed";
}

TEST_F(TorrentRoutes, QuitOnlyFromLoopbackWithAHook) {
  auto r = call("POST", "/api/quit");
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(testkit::eventually([&] { return quits_ == 1; }, 2s));
  server().quit = nullptr;
  auto none = call("POST", "/api/quit");
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(none.body, testkit::error_body("forbidden", "forbidden"));
}

}  // namespace lanto

// A viewer's own links and files: .torrent bytes and URLs opened on a real
// swarm, the refusals of bad ones, the hand-over from `lanto open`, the M3U
// playlists and the continue shelf by the torrent's name.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/http_client.hpp"
#include "server/served.hpp"
#include "server/torrent_fetch.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

using namespace std::chrono_literals;

namespace {

std::string open_body(const std::string& kind, const std::string& value) {
  return nlohmann::json{{"kind", kind}, {"value", value}}.dump();
}

}  // namespace

class OpenRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { swarm = new testkit::Swarm("series"); }
  static void TearDownTestSuite() {
    delete swarm;
    swarm = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(swarm->ok());
    ASSERT_FALSE((*swarm)["series"].torrent.empty());
    served_ = std::make_unique<Served>();
    ASSERT_TRUE(served_->server);
  }

  httpc::Response call(const std::string& method, const std::string& path,
                       const std::string& body = "",
                       std::vector<std::pair<std::string, std::string>> headers = {
                           {"X-Lanto", "1"}}) {
    auto r = httpc::fetch(Context::background(), {.method = method,
                                                  .url = served_->base + path,
                                                  .headers = headers,
                                                  .body = body,
                                                  .timeout = 120s});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : httpc::Response{};
  }
  std::string series_file() const { return files::read((*swarm)["series"].torrent).value_or(""); }

  static testkit::Swarm* swarm;
  std::unique_ptr<Served> served_;
};

testkit::Swarm* OpenRoutes::swarm = nullptr;

TEST_F(OpenRoutes, ATorrentFileOpensFromItsBytesOrItsUrlAndStreamsWhole) {
  const auto& fx = (*swarm)["series"];
  std::string bytes = series_file();
  testkit::FakeSite site([&](http::Request& req, http::Response& res) {
    res.status = req.path == "/Show.torrent" ? 200 : 404;
    res.headers.set("Content-Type", "application/x-bittorrent");
    res.body = bytes;
  });
  for (const auto& [kind, value] : {std::pair{"torrent", base64::encode(bytes)},
                                    std::pair{"url", site.url() + "/Show.torrent"}}) {
    auto r = call("POST", "/api/open", open_body(kind, value));
    ASSERT_EQ(r.status, 200) << kind << ": " << r.body;
    auto info = nlohmann::json::parse(r.body);
    EXPECT_EQ(info["hash"], fx.hash) << kind;
    EXPECT_EQ(info["name"], fx.name) << kind;
    EXPECT_EQ(info["files"].size(), fx.files.size()) << kind;
  }
  // The peers come from the file's own tracker: the bytes arrive whole.
  auto stream = call("GET", "/stream/" + fx.hash + "/1");
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(testkit::sha256_hex(stream.body), testkit::sha256_file(fx.files[1].source));
}

TEST_F(OpenRoutes, BadLinksAndFilesAreRefusedWithAReasonAndOpenNothing) {
  testkit::FakeSite site([](http::Request& req, http::Response& res) {
    res.status = 200;
    if (req.path == "/page") {
      res.headers.set("Content-Type", "text/html; charset=utf-8");
      res.body = "<!doctype html><html><body>Войдите</body></html>";
    } else if (req.path == "/huge") {
      res.headers.set("Content-Type", "application/x-bittorrent");
      res.body = "d" + std::string(50 << 20, 'x');
    } else {
      res.status = 404;
      res.body = "no";
    }
  });
  std::string big = "d" + std::string(10 << 20, 'x');  // one byte over the bound
  struct Case {
    std::string name, kind, value;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"garbage", "torrent", base64::encode("this is not a torrent at all"), 400,
       "not a torrent file"},
      {"broken bencoding", "torrent", base64::encode("d4:infod6:lengthi5e"), 400, ""},
      {"over 10 MiB", "torrent", base64::encode(big), 400,
       "the torrent file is larger than 10 MiB"},
      {"not base64", "torrent", "%%%", 400, "the torrent file is not base64"},
      {"magnet without a hash", "magnet", "magnet:?dn=Show&tr=http://127.0.0.1:1/announce", 400,
       "the magnet link has no info-hash"},
      {"hash of the wrong length", "magnet", "magnet:?xt=urn:btih:0123456789abcdef", 400,
       "the magnet link's info-hash has 16 characters, not 40 hexadecimal digits or 32 base32 "
       "letters"},
      {"a web page", "url", site.url() + "/page", 400,
       "the address answered with a web page, not a torrent file"},
      {"a 50 MiB download", "url", site.url() + "/huge", 400,
       "the torrent file is larger than 10 MiB"},
      {"not http", "url", "ftp://example.org/x.torrent", 400,
       "not an http or https URL: \"ftp://example.org/x.torrent\""},
      {"missing", "url", site.url() + "/gone.torrent", 400, ""},
  };
  for (const Case& c : cases) {
    auto r = call("POST", "/api/open", open_body(c.kind, c.value));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
    if (!c.error.empty() && r.status == c.status) {
      EXPECT_EQ(nlohmann::json::parse(r.body)["error"], c.error) << c.name;
    }
  }
  auto status = nlohmann::json::parse(call("GET", "/api/status").body);
  EXPECT_TRUE(status["torrents"].empty()) << status.dump();
  // A 50 MiB upload never reaches the route: the frame refuses the body.
  auto upload = call("POST", "/api/open", open_body("torrent", std::string(50 << 20, 'A')));
  EXPECT_EQ(upload.status, 413);
}

TEST(TorrentFetch, ASiteThatNeverAnswersEndsAtTheDeadline) {
  testkit::SilentPort silent;
  auto started = std::chrono::steady_clock::now();
  auto got = fetch_torrent_file(Context::background().with_timeout(1s),
                                "http://127.0.0.1:" + std::to_string(silent.port()) + "/x.torrent");
  ASSERT_FALSE(got);
  EXPECT_TRUE(is(got.error(), Kind::deadline)) << got.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(OpenRoutes, PlaylistsListEpisodesInOrderOnTheAddressAsked) {
  const auto& fx = (*swarm)["series"];
  auto missing = call("GET", "/m3u/" + fx.hash);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("torrent is not open", "not_found"));
  ASSERT_EQ(call("POST", "/api/open", open_body("magnet", fx.magnet)).status, 200);

  auto id_of = [&](const std::string& name) {
    for (size_t i = 0; i < fx.files.size(); ++i)
      if (fx.files[i].path.ends_with("/" + name)) return static_cast<int>(i);
    ADD_FAILURE() << name;
    return -1;
  };
  for (const std::string& host : {std::string("127.0.0.1:") + std::to_string(served_->http->port()),
                                  std::string("192.168.1.5:9200")}) {
    auto r = call("GET", "/m3u/" + fx.hash, "", {{"Host", host}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "audio/x-mpegurl; charset=utf-8");
    std::string want = "#EXTM3U\n";
    for (int e : {1, 2, 3}) {
      std::string name = "Show.S01E0" + std::to_string(e) + ".1080p.mkv";
      want += "#EXTINF:-1,Сезон 1 · серия " + std::to_string(e) + "\nhttp://" + host + "/stream/" +
              fx.hash + "/" + std::to_string(id_of(name)) + "/" + name + "\n";
    }
    ASSERT_TRUE(r.body.starts_with(want)) << r.body;
    // Then the extras, and no file that is not a video.
    std::string rest = r.body.substr(want.size());
    EXPECT_NE(rest.find("/Trailer.mkv\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.find(".nfo"), std::string::npos) << rest;
  }
}

TEST_F(OpenRoutes, ProgressOfAnOwnTorrentShowsByItsNameOnBothScreens) {
  const auto& fx = (*swarm)["series"];
  ASSERT_EQ(call("POST", "/api/open", open_body("torrent", base64::encode(series_file()))).status,
            200);
  std::string id = "torrent:" + fx.hash;
  nlohmann::json p = {{"title_id", id}, {"hash", fx.hash}, {"file", 2},      {"season", 1},
                      {"episode", 2},   {"position", 30},  {"duration", 600}};
  ASSERT_EQ(call("POST", "/api/progress", p.dump()).status, 204);

  auto cont = nlohmann::json::parse(call("GET", "/api/continue").body);
  ASSERT_EQ(cont.size(), 1u) << cont.dump();
  EXPECT_EQ(cont[0]["title"]["id"], id);
  EXPECT_EQ(cont[0]["title"]["t"], fx.name);
  EXPECT_EQ(cont[0]["progress"]["episode"], 2);

  auto home = call("GET", "/msx/home.json");
  ASSERT_EQ(home.status, 200);
  auto first = nlohmann::json::parse(home.body)["pages"][0]["items"][1];
  EXPECT_EQ(first["title"], fx.name);
  EXPECT_EQ(first["titleFooter"], "Серия 2");
  std::string play_path = "/msx/play/torrent:" + fx.hash + "?hash=" + fx.hash + "&file=2";
  EXPECT_NE(first["action"].get<std::string>().find(play_path), std::string::npos) << first;
  // The TV's play goes to the stream of that file.
  auto play =
      httpc::fetch(Context::background(),
                   {.url = served_->base + play_path, .timeout = 10s, .follow_redirects = false});
  ASSERT_TRUE(play);
  EXPECT_EQ(play->status, 302);
  EXPECT_TRUE(play->header("Location").ends_with("/stream/" + fx.hash + "/2"))
      << play->header("Location");
}

TEST_F(OpenRoutes, ATorrentOpenedFromAFileOpensAgainAfterARestart) {
  const auto& fx = (*swarm)["series"];
  ASSERT_EQ(call("POST", "/api/open", open_body("torrent", base64::encode(series_file()))).status,
            200);
  std::shared_ptr<testkit::TempDir> folder = served_->home_kept;
  served_.reset();
  served_ = std::make_unique<Served>(test_server_config(), Server::Deps{}, folder);
  ASSERT_TRUE(served_->server);
  // The new engine never saw it: the user's state knows the file.
  auto again = call("GET", "/api/torrent/" + fx.hash);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(nlohmann::json::parse(again.body)["name"], fx.name);
  auto stream = call("GET", "/stream/" + fx.hash + "/0");
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(testkit::sha256_hex(stream.body), testkit::sha256_file(fx.files[0].source));
  EXPECT_EQ(call("GET", "/api/torrent/" + std::string(40, 'c')).status, 404);
}

TEST_F(OpenRoutes, TheHomeNetworkMayNotHandOverNorHaveAUrlFetched) {
  // The route table itself, as a phone on the home network reaches it.
  http::Handler table = served_->server->handler();
  struct Case {
    std::string path, body;
  } cases[] = {
      {"/api/opening", open_body("magnet", "magnet:?xt=urn:btih:" + std::string(40, 'a'))},
      {"/api/opening/take", "{}"},
      {"/api/open", open_body("url", "http://127.0.0.1:9/x.torrent")},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.method = "POST";
    req.path = req.target = c.path;
    req.body = c.body;
    req.peer_ip = "192.168.1.9";
    req.headers.set("Host", "192.168.1.5:9200");
    req.headers.set("X-Lanto", "1");
    http::Response res;
    table(req, res);
    EXPECT_EQ(res.status, 403) << c.path;
    EXPECT_EQ(res.body, testkit::error_body("forbidden", "forbidden")) << c.path;
  }
}

TEST_F(OpenRoutes, AHandOverWaitsForAWindowOfThisMachine) {
  auto first = call("POST", "/api/opening",
                    open_body("magnet", "magnet:?xt=urn:btih:" + std::string(40, 'a')));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, "{\"window\":false}\n");
  auto taken = call("POST", "/api/opening/take", "{}");
  ASSERT_EQ(taken.status, 200);
  EXPECT_EQ(nlohmann::json::parse(taken.body)["kind"], "magnet");
  EXPECT_EQ(call("POST", "/api/opening/take", "{}").status, 204);
  // The window has asked: the next hand-over knows it is there.
  EXPECT_EQ(call("POST", "/api/opening", open_body("file", "/tmp/x.torrent")).body,
            "{\"window\":true}\n");
  EXPECT_EQ(call("POST", "/api/opening/take", "{}", {}).status, 403);
  EXPECT_EQ(call("POST", "/api/opening", open_body("file", "/x"), {}).status, 403);
  EXPECT_EQ(call("POST", "/api/opening", "{not json").status, 400);
}

}  // namespace lanto

// File lists end to end: fake tracker pages whose magnet links lead to the
// local swarm (transmission and opentracker), a catalog of ours, a real state.db.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/http_client.hpp"
#include "catalog/fixture.hpp"
#include "fake_trackers.hpp"
#include "server/served.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto {
namespace {

using namespace std::chrono_literals;

class FilesE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { swarm = new testkit::Swarm("video,series", true, true); }
  static void TearDownTestSuite() {
    delete swarm;
    swarm = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(swarm->ok());
    const auto& video = (*swarm)["video"];
    const auto& series = (*swarm)["series"];
    // A release nobody seeds: same tracker, unknown hash.
    std::string dead = "magnet:?xt=urn:btih:" + std::string(40, 'd') +
                       "&tr=" + video.magnet.substr(video.magnet.find("&tr=") + 4);
    fake_.rows("Тестовый фильм",
               {{"Тестовый фильм / Test Film (2020) BDRip 1080p | Дубляж", "", 100, dead},
                {"Тестовый фильм (2020) WEB-DL 720p | LostFilm", "", 50, video.magnet}});
    fake_.rows("Шоу", {{"Шоу / Show (Сезон 1) WEB-DL 1080p", "", 20, series.magnet}});
    catalog::Snapshot snap;
    snap.version = "v1";
    snap.titles = {catalog::title("m7", "movie", "Тестовый фильм", "", 2020, 7, 1000, 10),
                   catalog::title("t7", "tv", "Шоу", "", 2021, 7, 1000, 10)};
    snap.shelves = {{"new", "Новое", {"m7", "t7"}}};
    use_ = std::make_unique<testkit::UseFakeTrackers>(fake_);
    served_ =
        std::make_unique<Served>(test_server_config(), Server::Deps{catalog::snapshot_gz(snap)});
    ASSERT_TRUE(served_->server);
  }
  void TearDown() override { served_.reset(); }

  httpc::Response post(const std::string& path, std::string body) {
    auto r = httpc::fetch(Context::background(), {.method = "POST",
                                                  .url = served_->base + path,
                                                  .headers = {{"X-Lanto", "1"}},
                                                  .body = std::move(body),
                                                  .timeout = 30s});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : httpc::Response{};
  }

  httpc::Response get(const std::string& path) {
    auto r =
        httpc::fetch(Context::background(),
                     {.url = served_->base + path, .headers = {{"X-Lanto", "1"}}, .timeout = 150s});
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : httpc::Response{};
  }

  static testkit::Swarm* swarm;
  testkit::FakeTrackers fake_;
  std::unique_ptr<testkit::UseFakeTrackers> use_;
  std::unique_ptr<Served> served_;
};

testkit::Swarm* FilesE2E::swarm = nullptr;

TEST_F(FilesE2E, DeadFirstReleaseLosesToTheSecond) {
  auto opts = get("/api/title/m7/options");
  EXPECT_NE(
      opts.body.find(R"("picked":{"voice":"Дубляж","quality":"1080p","season":0},"found":true)"),
      std::string::npos)
      << opts.body;

  auto t0 = std::chrono::steady_clock::now();
  // Two requests with one choice share one job.
  httpc::Response first, second;
  std::thread other([&] { second = get("/api/title/m7/files"); });
  first = get("/api/title/m7/files");
  other.join();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, second.body);
  const auto& video = (*swarm)["video"];
  EXPECT_TRUE(first.body.starts_with(R"({"hash":")" + video.hash +
                                     R"(","movie":{"id":0,"label":"Тестовый фильм",)"))
      << first.body;
  // The opened release's own choice, not the best-ranked one's.
  EXPECT_TRUE(first.body.ends_with(
      R"("choice":{"voice":"LostFilm","quality":"720p","season":0},)"
      R"("plan":{"play":0,"start":0,"resumed":false,"season":0,"episode":0,"marks":[]}})"
      "\n"))
      << first.body;
  EXPECT_GE(took, 4s) << "the second release starts 4 s after the first";
  EXPECT_EQ(served_->server->watch().files_jobs(), 1u);

  // Another voice is another job (and it finds the same torrent at once).
  auto lost = get("/api/title/m7/files?voice=LostFilm");
  EXPECT_EQ(lost.status, 200) << lost.body;
  EXPECT_EQ(served_->server->watch().files_jobs(), 2u);
}

TEST_F(FilesE2E, SeriesEpisodesOfTheSeason) {
  auto r = get("/api/title/t7/files");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& series = (*swarm)["series"];
  EXPECT_NE(r.body.find(R"("hash":")" + series.hash + "\""), std::string::npos);
  EXPECT_NE(r.body.find(R"("season":1,"episode":1,"label":"Серия 1")"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(R"("episode":3,"label":"Серия 3")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("extras":[)"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find(".nfo"), std::string::npos);
  EXPECT_NE(r.body.find(R"("choice":{"voice":"","quality":"1080p","season":1},"plan":{)"),
            std::string::npos)
      << r.body;

  // The answer carries the plan made from the stored progress: the second
  // episode finished, Watch plays the third and the marks say so.
  auto ep = [&](int n) {
    auto at = r.body.find(R"("episode":)" + std::to_string(n) + R"(,"label")");
    auto id = r.body.rfind(R"({"id":)", at);
    return std::stoi(r.body.substr(id + 6));
  };
  auto saved = post("/api/progress", R"({"title_id":"t7","hash":")" + series.hash + R"(","file":)" +
                                         std::to_string(ep(2)) +
                                         R"(,"season":1,"episode":2,"position":1190,)"
                                         R"("duration":1200,"finished":true})");
  EXPECT_EQ(saved.status, 204) << saved.body;
  auto planned = get("/api/title/t7/files");
  ASSERT_EQ(planned.status, 200) << planned.body;
  EXPECT_NE(planned.body.find(R"("plan":{"play":)" + std::to_string(ep(3)) +
                              R"(,"start":0,"resumed":true,)"),
            std::string::npos)
      << planned.body;
  EXPECT_NE(planned.body.find(R"({"file":)" + std::to_string(ep(2)) + R"(,"state":"finished"})"),
            std::string::npos)
      << planned.body;

  auto missing = get("/api/title/zz/files");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("no such title", "not_found"));
}

TEST_F(FilesE2E, ATitlesPlaylistIsTheChosenReleasesEpisodesThenItsExtras) {
  auto r = get("/m3u/title/t7");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& series = (*swarm)["series"];
  std::vector<std::string> titles, urls;
  std::istringstream lines(r.body);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#EXTINF:-1,")) titles.push_back(line.substr(11));
    if (line.starts_with("http://")) urls.push_back(line);
  }
  ASSERT_GE(titles.size(), 3u) << r.body;
  EXPECT_EQ(titles[0], "Сезон 1 · серия 1");
  EXPECT_EQ(titles[2], "Сезон 1 · серия 3");
  ASSERT_EQ(urls.size(), titles.size());
  EXPECT_TRUE(urls[1].starts_with(served_->base + "/stream/" + series.hash + "/")) << urls[1];
  EXPECT_TRUE(urls[1].ends_with("/Show.S01E02.1080p.mkv")) << urls[1];
  EXPECT_EQ(r.body.find(".nfo"), std::string::npos);
  auto missing = get("/m3u/title/zz");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, testkit::error_body("no such title", "not_found"));
}

TEST_F(FilesE2E, AReplacedReleaseResumesTheSameEpisode) {
  // Episode 2 was left at 1:40 in release A; the trackers now list only
  // release B of the same series.
  state::Progress left{"t7", std::string(40, 'e'), 5, 1, 2, 100, 1200, false, 0};
  ASSERT_TRUE(served_->server->store().set_progress(Context::background(), left));
  auto r = get("/api/title/t7/files");
  ASSERT_EQ(r.status, 200) << r.body;
  auto files = nlohmann::json::parse(r.body);
  EXPECT_EQ(files["hash"], (*swarm)["series"].hash);
  int second = -1;
  for (const auto& e : files["episodes"])
    if (e["episode"] == 2) second = e["id"];
  ASSERT_GE(second, 0);
  EXPECT_EQ(files["plan"]["play"], second) << r.body;
  EXPECT_EQ(files["plan"]["start"], 100);
  EXPECT_EQ(files["plan"]["marks"][1]["state"], "in_progress");

  auto tv = get("/msx/title/t7");
  auto doc = nlohmann::json::parse(tv.body);
  auto watch = doc["pages"][0]["items"][2];
  EXPECT_EQ(watch["label"], "{ico:play-arrow} Смотреть · серия 2 · с 1:40") << tv.body;
  EXPECT_EQ(watch["properties"]["resume:position"], "100");
  EXPECT_NE(std::string(watch["action"])
                .find("hash=" + (*swarm)["series"].hash + "&file=" + std::to_string(second)),
            std::string::npos);
}

// A release the window found silent is skipped: the files come from the
// next release of the same choice, and with none left the answer says so.
TEST_F(FilesE2E, ASkippedReleaseGivesWayToTheNextOfTheSameChoice) {
  const auto& video = (*swarm)["video"];
  const auto& series = (*swarm)["series"];
  fake_.rows("Тестовый фильм",
             {{"Тестовый фильм (2020) WEB-DL 720p | LostFilm", "", 50, video.magnet},
              {"Тестовый фильм (2020) HDTV 720p | LostFilm", "", 10, series.magnet},
              {"Тестовый фильм (2020) BDRip 1080p | Дубляж", "", 90,
               "magnet:?xt=urn:btih:" + std::string(40, 'b')}});
  served_->server->watch().release_cache().clear();
  const std::string choice = "/api/title/m7/files?voice=LostFilm&quality=720p";
  auto first = get(choice);
  ASSERT_EQ(first.status, 200) << first.body;
  // Either 720p release may win the race; the other is the next one.
  bool video_first = first.body.starts_with(R"({"hash":")" + video.hash);
  const std::string& opened = video_first ? video.hash : series.hash;
  const std::string& other = video_first ? series.hash : video.hash;
  ASSERT_TRUE(first.body.starts_with(R"({"hash":")" + opened)) << first.body;

  std::string upper = opened;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto next = get(choice + "&skip=" + upper);
  ASSERT_EQ(next.status, 200) << next.body;
  EXPECT_TRUE(next.body.starts_with(R"({"hash":")" + other)) << next.body;
  EXPECT_NE(next.body.find(R"("choice":{"voice":"LostFilm","quality":"720p")"), std::string::npos)
      << "the same choice, not the 1080p: " << next.body;

  auto none = get(choice + "&skip=" + video.hash + "," + series.hash);
  EXPECT_EQ(none.status, 503) << none.body;
  EXPECT_EQ(none.body, testkit::error_body("no other release answers", "unavailable"));

  for (const char* bad : {"&skip=zz", "&skip=", "&skip=,"}) {
    auto refused = get(choice + bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body, testkit::error_body("skip: not a list of info-hashes", "bad_request"));
  }
}

TEST_F(FilesE2E, FailuresAndWaits) {
  // No release at all: the job fails, and is run again by the next request.
  fake_.rows("Шоу", {});
  auto none = get("/api/title/t7/files");
  EXPECT_EQ(none.status, 503);
  EXPECT_EQ(none.body, testkit::error_body("no release found", "unavailable"));
  const auto& series = (*swarm)["series"];
  fake_.rows("Шоу", {{"Шоу (Сезон 1) 720p", "", 5, series.magnet}});
  served_->server->watch().release_cache().clear();  // forget the earlier gathering
  auto again = get("/api/title/t7/files");
  EXPECT_EQ(again.status, 200) << again.body;

  // A short wait returns nothing yet; the job goes on and a later request joins it.
  std::string dead = "magnet:?xt=urn:btih:" + std::string(40, 'e') +
                     "&tr=" + series.magnet.substr(series.magnet.find("&tr=") + 4);
  fake_.rows("Тестовый фильм", {{"Тестовый фильм (2020) 1080p", "", 9, dead}});
  served_->server->watch().release_cache().clear();
  auto title = served_->server->catalog().get(Context::background(), "m7");
  auto soon = served_->server->watch().files_soon(Context::background(), {}, 50ms, *title);
  ASSERT_TRUE(soon);
  EXPECT_FALSE(*soon);
  auto cancelled = Context::background().with_cancel();
  cancelled.cancel();
  EXPECT_FALSE(served_->server->watch().files_soon(cancelled, {}, 5s, *title));
  EXPECT_EQ(served_->server->watch().files_jobs(), 2u);  // the series job and the dead film's
}

// A client that behaves like the TV: it follows the links the documents carry.
TEST_F(FilesE2E, TvRoad) {
  auto fetch = [&](const std::string& url,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto r =
        httpc::fetch(Context::background(),
                     {.url = url, .headers = headers, .timeout = 60s, .follow_redirects = false});
    EXPECT_TRUE(r) << url;
    return r ? *r : httpc::Response{};
  };
  auto doc = [&](const std::string& url) {
    auto r = fetch(url);
    EXPECT_EQ(r.status, 200) << url << " " << r.body;
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.body;
    return j;
  };
  auto after = [](const std::string& s, const std::string& prefix) {
    EXPECT_TRUE(s.starts_with(prefix)) << s;
    return s.substr(prefix.size());
  };
  auto start = doc(served_->base + "/msx/start.json");
  auto menu = doc(after(start["parameter"], "menu:"));
  std::string home_url;
  for (const auto& e : menu["menu"])
    if (e["icon"] == "home") home_url = e["data"];
  auto home = doc(home_url);
  std::string title_url;
  for (const auto& page : home["pages"])
    for (const auto& item : page["items"])
      if (item.value("title", "") == "Тестовый фильм")
        title_url = after(item["action"], "content:");
  ASSERT_FALSE(title_url.empty()) << home.dump();

  std::string video;
  for (int i = 0; i < 60 && video.empty(); ++i) {
    auto page = doc(title_url);
    for (const auto& item : page["pages"][0]["items"]) {
      std::string action = item.value("action", "");
      if (action.starts_with("video:"))
        video = action.substr(6);
      else if (action.starts_with("replace:content:") &&
               item.value("label", "").find("Обновить") != std::string::npos)
        // The refresh button reloads the same page (the flagged content).
        title_url = after(action, "replace:content:lanto:");
    }
  }
  ASSERT_FALSE(video.empty()) << doc(title_url).dump();
  auto play = fetch(video);
  ASSERT_EQ(play.status, 302);
  std::string stream = play.header("location");
  const auto& fx = (*swarm)["video"];
  EXPECT_EQ(stream, served_->base + "/stream/" + fx.hash + "/0");
  auto part = fetch(stream, {{"Range", "bytes=1000-1999"}});
  EXPECT_EQ(part.status, 206);
  std::ifstream src(fx.files[0].source, std::ios::binary);
  std::string want(1000, '\0');
  src.seekg(1000);
  src.read(want.data(), 1000);
  EXPECT_EQ(part.body, want);

  auto progress = served_->server->store().get_progress(Context::background(), "m7");
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->hash, fx.hash);
  home = doc(home_url);
  EXPECT_EQ(home["pages"][0]["items"][0]["title"], "Продолжить просмотр");
  EXPECT_EQ(home["pages"][0]["items"][1]["title"], "Тестовый фильм");
}

}  // namespace
}  // namespace lanto

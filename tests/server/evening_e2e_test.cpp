// A series evening on the TV, end to end: the local swarm seeds three short
// Matroska episodes, fake tracker pages list them, and a client reads a
// stream as a TV player does. What it takes sets the position, which the
// title document then offers back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/http_client.hpp"
#include "catalog/fixture.hpp"
#include "fake_trackers.hpp"
#include "media/duration.hpp"
#include "server/served.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Reads `path` from 127.0.0.1:`port` as a player that plays: at the pace of
// `bytes_per_second`, through a small receive buffer, until `stop_after`
// body bytes, then hangs up.
int64_t read_paced(int port, const std::string& path, int64_t stop_after,
                   int64_t bytes_per_second) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 32 << 10;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return -1;
  }
  std::string head;
  int64_t body = 0;
  char buf[16 << 10];
  auto began = std::chrono::steady_clock::now();
  while (body < stop_after) {
    auto due = began + std::chrono::milliseconds(body * 1000 / bytes_per_second);
    std::this_thread::sleep_until(due);
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, stop_after - body));
    if (head.find("\r\n\r\n") == std::string::npos) want = 1;  // the headers byte by byte
    ssize_t n = ::read(fd, buf, want);
    if (n <= 0) break;
    if (head.find("\r\n\r\n") == std::string::npos)
      head.append(buf, static_cast<size_t>(n));
    else
      body += n;
  }
  ::close(fd);
  return body;
}

class EveningE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { swarm = new testkit::Swarm("evening"); }
  static void TearDownTestSuite() {
    delete swarm;
    swarm = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(swarm->ok());
    const auto& ev = (*swarm)["evening"];
    fake_.rows("Вечер", {{"Вечер / Evening (Сезон 1) WEB-DL 1080p | Дубляж", "", 20, ev.magnet}});
    catalog::Snapshot snap;
    snap.version = "v1";
    snap.titles = {catalog::title("t9", "tv", "Вечер", "", 2024, 7, 1000, 10)};
    snap.shelves = {{"new", "Новое", {"t9"}}};
    use_ = std::make_unique<testkit::UseFakeTrackers>(fake_);
    served_ =
        std::make_unique<Served>(test_server_config(), Server::Deps{catalog::snapshot_gz(snap)});
    ASSERT_TRUE(served_->server);
  }
  void TearDown() override { served_.reset(); }

  httpc::Response fetch(const std::string& url) {
    auto r = httpc::fetch(Context::background(),
                          {.url = url, .timeout = 60s, .follow_redirects = false});
    EXPECT_TRUE(r) << url;
    return r ? *r : httpc::Response{};
  }
  // The title document once its episodes are listed.
  Json title_doc() {
    Json doc;
    for (int i = 0; i < 30; ++i) {
      auto r = fetch(served_->base + "/msx/title/t9");
      doc = Json::parse(r.body, nullptr, false);
      for (const auto& item : doc["pages"][0]["items"])
        if (item.value("label", "") == "Серия 1") return doc;
    }
    ADD_FAILURE() << "the episodes never came: " << doc.dump();
    return doc;
  }
  static Json item_labelled(const Json& doc, const std::string& label) {
    for (const auto& page : doc["pages"])
      for (const auto& item : page["items"])
        if (item.value("label", "").find(label) != std::string::npos) return item;
    return nullptr;
  }
  // The source file of episode n, and its length from its head.
  static double episode_seconds(int n) {
    const auto& ev = (*swarm)["evening"];
    for (const auto& f : ev.files) {
      if (f.path.find("E0" + std::to_string(n)) == std::string::npos) continue;
      std::ifstream in(f.source, std::ios::binary);
      std::string head(256 << 10, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<size_t>(in.gcount()));
      return media::duration_seconds(head).value_or(0);
    }
    return 0;
  }

  static testkit::Swarm* swarm;
  testkit::FakeTrackers fake_;
  std::unique_ptr<testkit::UseFakeTrackers> use_;
  std::unique_ptr<Served> served_;
};

testkit::Swarm* EveningE2E::swarm = nullptr;

TEST_F(EveningE2E, TheTvResumesWhereItsPlayerStoppedAndGoesOnToTheNextEpisode) {
  Json doc = title_doc();
  Json second = item_labelled(doc, "Серия 2");
  ASSERT_TRUE(second.is_object()) << doc.dump();
  std::string play_link = std::string(second["action"]).substr(std::string("video:").size());
  // Episode 2's next button and end lead to episode 3's play link.
  Json third = item_labelled(doc, "Серия 3");
  ASSERT_TRUE(third.is_object());
  EXPECT_EQ(second["properties"]["button:next:action"], third["action"]);
  EXPECT_EQ(second["properties"]["trigger:complete"], third["action"]);
  EXPECT_EQ(second["properties"]["button:next:icon"], "skip-next");
  EXPECT_FALSE(third.contains("properties")) << "nothing follows the last episode";

  auto play = fetch(play_link);
  ASSERT_EQ(play.status, 302) << play.body;
  std::string stream = play.header("location");
  std::string path = stream.substr(served_->base.size());
  const auto& ev = (*swarm)["evening"];
  int64_t size = 0;
  for (const auto& f : ev.files)
    if (f.path.find("E02") != std::string::npos) size = f.size;
  ASSERT_GT(size, 0);
  const double seconds = episode_seconds(2);
  ASSERT_GT(seconds, 1);
  int port = std::stoi(served_->base.substr(served_->base.rfind(':') + 1));
  int64_t got =
      read_paced(port, path, size / 2, static_cast<int64_t>(static_cast<double>(size) / seconds));
  EXPECT_EQ(got, size / 2);

  // The connection's end saves the position it reached.
  auto& store = served_->server->store();
  std::optional<state::Progress> row;
  for (auto until = std::chrono::steady_clock::now() + 15s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
    for (auto& r : store.episodes(Context::background(), "t9"))
      if (r.episode == 2 && r.position > 0) row = r;
    if (row) break;
  }
  ASSERT_TRUE(row) << "no position saved";
  EXPECT_NEAR(row->position, seconds / 2, seconds * 0.05);
  EXPECT_NEAR(row->duration, seconds, 0.01);
  EXPECT_FALSE(row->finished);

  // The title document offers it back: Watch resumes episode 2 there.
  doc = title_doc();
  std::string at = std::to_string(static_cast<int64_t>(row->position));
  Json watch = item_labelled(doc, "Смотреть");
  ASSERT_TRUE(watch.is_object()) << doc.dump();
  EXPECT_EQ(watch["label"], "{ico:play-arrow} Смотреть · серия 2 · с 0:0" + at);
  EXPECT_EQ(watch["properties"]["resume:position"], at);
  EXPECT_EQ(watch["properties"]["trigger:complete"], third["action"]);
  second = item_labelled(doc, "Серия 2");
  EXPECT_EQ(second["properties"]["resume:position"], at);
  EXPECT_EQ(second["stamp"], "{ico:play-arrow}");
  EXPECT_NEAR(double(second["progress"]), 0.5, 0.05);

  // Both screens' continue shelves name it.
  auto cont = fetch(served_->base + "/api/continue");
  Json list = Json::parse(cont.body, nullptr, false);
  ASSERT_EQ(list.size(), 1u) << cont.body;
  EXPECT_EQ(list[0]["progress"]["episode"], 2);
  EXPECT_FALSE(list[0].contains("next"));
}

}  // namespace
}  // namespace lanto

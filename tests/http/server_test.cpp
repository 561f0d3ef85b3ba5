#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "http/server.hpp"
#include "testkit/testkit.hpp"

namespace lanto::http {

using namespace std::chrono_literals;
using testkit::RawConn;

// A real server on 127.0.0.1 with a short header deadline.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Limits lim;
    lim.read_header = 400ms;
    lim.read_body = 400ms;
    lim.header_bytes = size_t{8} * 1024;
    lim.max_connections = 60;
    lim.max_per_address = 30;
    lim.body_bytes = size_t{64} * 1024;
    // /upload with "X-Upload: yes" may carry 1 MiB.
    lim.large_body_bytes = size_t{1} << 20;
    lim.large_body_allowed = [](std::string_view, std::string_view path,
                                const Limits::HeaderLookup& header) {
      return path == "/upload" && header("X-Upload") == "yes";
    };
    srv_ = std::make_unique<Server>(
        [this](Request& req, Response& res) {
          if (req.path == "/wait") {
            // Blocks like a stream waiting for torrent data until the client leaves.
            waiting_ = true;
            bool ended = !req.ctx.sleep_for(30s);
            canceled_ = ended && req.ctx.err()->is(Kind::canceled);
            res.body = "done";
            return;
          }
          if (req.path == "/stream") {
            res.headers.set("Content-Type", "application/octet-stream");
            res.content_length = 300000;
            res.stream = [](BodyWriter& w) {
              std::string chunk(1000, 'z');
              for (int i = 0; i < 300; ++i) {
                if (!w.write(chunk.data(), chunk.size())) return;
              }
            };
            return;
          }
          res.body = req.method + " " + req.path + " " + std::to_string(req.body.size());
        },
        lim);
    ASSERT_TRUE(srv_->listen("127.0.0.1:0"));
    port_ = srv_->port();
    th_ = std::thread([this] { (void)srv_->serve(); });
  }
  void TearDown() override {
    srv_->stop();
    th_.join();
  }

  std::string get(const std::string& raw) {
    RawConn c("127.0.0.1", port_);
    c.send(raw);
    return c.read_all(2s);
  }

  std::unique_ptr<Server> srv_;
  std::thread th_;
  int port_ = 0;
  std::atomic<bool> waiting_{false}, canceled_{false};
};

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  RawConn c("127.0.0.1", port_);
  c.send(
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: "
      "3\r\n\r\nabc");
  std::string first = c.read_response(2s);
  std::string second = c.read_response(2s);
  EXPECT_NE(first.find("200 OK"), std::string::npos);
  EXPECT_TRUE(first.ends_with("GET /a 0")) << first;
  EXPECT_TRUE(second.ends_with("POST /b 3")) << second;
  c.send("HEAD /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string head = c.read_all(2s);
  EXPECT_NE(head.find("Content-Length: 9"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "HEAD answers carry no body: " << head;
}

TEST_F(ServerTest, BadRequestsGetClearStatuses) {
  struct Case {
    std::string raw, want;
  };
  const Case cases[] = {
      {"NONSENSE\r\n\r\n", "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "413"},
      {"GET /\xff\xfe/x HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK"},
  };
  for (const Case& c : cases) {
    std::string got = get(c.raw);
    EXPECT_NE(got.find(c.want), std::string::npos) << c.raw.substr(0, 40) << " -> " << got;
  }
  // The server keeps serving.
  EXPECT_NE(get("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n").find("GET /ok 0"), std::string::npos);
}

// Requests a hostile device can send: each gets a clear status, and the
// server goes on.
TEST_F(ServerTest, HostileRequestsGetClearStatusesAndTheServerGoesOn) {
  std::string many_headers;
  for (int i = 0; i < 10000; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* what;
    std::string raw, want;
  };
  const Case cases[] = {
      {"a field of 64 KiB",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(65534, 'a') + "\r\n\r\n", "431"},
      {"a field name of 64 KiB",
       "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'n') + ": v\r\n\r\n", "431"},
      {"10,000 headers", "GET / HTTP/1.1\r\nHost: x\r\n" + many_headers + "\r\n", "431"},
      {"a header line without a colon", "GET / HTTP/1.1\r\nHost: x\r\nNoColonHere\r\n\r\n", "400"},
      {"a target that is no path", "GET www/ HTTP/1.1\r\nHost: x\r\n\r\n", "400"},
      {"both a length and chunks (smuggling)",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
       "400"},
      {"a Range of 200 KB",
       "GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=" + std::string(200000, '1') + "\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    std::string got = get(c.raw);
    EXPECT_NE(got.find(c.want), std::string::npos) << c.what << " -> " << got.substr(0, 80);
    EXPECT_EQ(got.find("/smuggled"), std::string::npos) << c.what;
    EXPECT_NE(get("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n").find("GET /ok 0"), std::string::npos)
        << "after " << c.what;
  }
  // Pipelined requests are answered in order.
  RawConn c("127.0.0.1", port_);
  c.send(
      "GET /1 HTTP/1.1\r\nHost: x\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string all = c.read_all(2s);
  size_t one = all.find("GET /1 0"), two = all.find("GET /2 0"), three = all.find("GET /3 0");
  ASSERT_NE(three, std::string::npos) << all;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
}

TEST_F(ServerTest, ASlowBodyIsCutAtItsDeadline) {
  RawConn slow("127.0.0.1", port_);
  slow.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nx");  // and no more
  std::string got = slow.read_all(5s);  // returns when the server closes
  EXPECT_NE(got.find("408"), std::string::npos) << got;
}

// Every connection costs its socket alone and, between requests, no thread;
// past the cap a new one gets 503 while the held ones stay. (This machine's
// clients share the cap in all; other hosts have their own per address,
// tried from another network namespace in server_hostile_devices.)
TEST_F(ServerTest, IdleConnectionsCostOneDescriptorEachAndNoThreadAndPastTheCapGet503) {
  auto count = [](const char* dir) {
    return std::distance(std::filesystem::directory_iterator(dir),
                         std::filesystem::directory_iterator{});
  };
  // Established and served once: each then waits for its next request.
  auto fds_before = count("/proc/self/fd");
  auto threads_before = count("/proc/self/task");
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < 60; ++i) {
    held.push_back(std::make_unique<RawConn>("127.0.0.1", port_));
    held.back()->send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_NE(held.back()->read_response(2s).find("200 OK"), std::string::npos) << i;
  }
  // Ours (60) and the server's end of each (60).
  EXPECT_EQ(count("/proc/self/fd") - fds_before, 120);
  // Once the last answers' workers stop waiting for more: at most the
  // workers kept idle for the next requests, and the loop's.
  EXPECT_TRUE(
      testkit::eventually([&] { return count("/proc/self/task") - threads_before <= 10; }, 2s))
      << "idle connections hold no thread: " << count("/proc/self/task") - threads_before;
  std::string refused = get("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(refused.find("503"), std::string::npos) << refused;
  held.back()->send("GET /y HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(held.back()->read_response(2s).find("GET /y 0"), std::string::npos) << "held ones stay";
  held.clear();
  EXPECT_TRUE(testkit::eventually(
      [&] {
        return get("GET /z HTTP/1.1\r\nHost: x\r\n\r\n").find("GET /z 0") != std::string::npos;
      },
      3s))
      << "room again once they close";
}

TEST_F(ServerTest, OnlyTheRequestsTheHookAllowsCarryLargeBodies) {
  std::string body(200000, 'b');
  auto post = [&](const std::string& path, const std::string& extra, bool chunked) {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra;
    if (!chunked)
      return get(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return get(head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body +
               "\r\n0\r\n\r\n");
  };
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    EXPECT_NE(post("/upload?x=1", "X-Upload: yes\r\n", chunked).find("POST /upload 200000"),
              std::string::npos);
    EXPECT_NE(post("/upload", "", chunked).find("413"), std::string::npos) << "no header";
    EXPECT_NE(post("/other", "X-Upload: yes\r\n", chunked).find("413"), std::string::npos)
        << "another path";
  }
  body.assign((1 << 20) + 1, 'b');
  EXPECT_NE(post("/upload", "X-Upload: yes\r\n", false).find("413"), std::string::npos)
      << "over the larger bound";
}

TEST_F(ServerTest, SlowHeaderIsCutWhileOthersAreServed) {
  RawConn slow("127.0.0.1", port_);
  slow.send("GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes its header
  EXPECT_NE(get("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n").find("GET /fast"), std::string::npos);
  auto start = std::chrono::steady_clock::now();
  std::string got = slow.read_all(5s);  // returns when the server closes
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got, "");
  EXPECT_LT(took, 3s);
}

TEST_F(ServerTest, ClientThatLeavesEndsTheHandlersContext) {
  {
    RawConn c("127.0.0.1", port_);
    c.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(testkit::eventually([&] { return waiting_.load(); }, 2s));
  }
  EXPECT_TRUE(testkit::eventually([&] { return canceled_.load(); }, 2s));
}

TEST_F(ServerTest, StreamedBodyArrivesWhole) {
  RawConn c("127.0.0.1", port_);
  c.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = c.read_response(5s);
  size_t head = got.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  EXPECT_NE(got.find("Content-Length: 300000"), std::string::npos);
  EXPECT_EQ(got.size() - head - 4, 300000u);
}

TEST(ServerListen, TakenPortAndBadAddressesAreErrors) {
  Server a([](Request&, Response&) {});
  ASSERT_TRUE(a.listen("127.0.0.1:0"));
  Server b([](Request&, Response&) {});
  std::string addr = "127.0.0.1:" + std::to_string(a.port());
  auto taken = b.listen(addr);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(), "listen tcp " + addr + ": bind: address already in use");
  Server c([](Request&, Response&) {});
  EXPECT_FALSE(c.listen("127.0.0.1"));
  Server d([](Request&, Response&) {});
  EXPECT_FALSE(d.listen("127.0.0.1:99999"));
}

}  // namespace lanto::http

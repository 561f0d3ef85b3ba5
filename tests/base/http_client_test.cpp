#include <gtest/gtest.h>

#include <thread>

#include "base/http_client.hpp"
#include "http/server.hpp"

namespace lanto {

using namespace std::chrono_literals;

// A local server whose /slow handler waits until its client goes away.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = std::make_unique<http::Server>([](http::Request& req, http::Response& res) {
      if (req.path == "/slow") {
        req.ctx.sleep_for(30s);
        res.body = "late";
        return;
      }
      if (req.path == "/big") {
        res.body = std::string(100000, 'x');
        return;
      }
      res.status = req.path == "/missing" ? 404 : 200;
      res.body = req.method + " " + req.body + " " + std::string(req.headers.get("X-Lanto"));
    });
    ASSERT_TRUE(srv_->listen("127.0.0.1:0"));
    base_ = "http://127.0.0.1:" + std::to_string(srv_->port());
    th_ = std::thread([this] { (void)srv_->serve(); });
  }
  void TearDown() override {
    srv_->stop();
    th_.join();
  }

  std::unique_ptr<http::Server> srv_;
  std::thread th_;
  std::string base_;
};

TEST_F(HttpClientTest, SendsMethodBodyAndHeaders) {
  httpc::Request r{
      .method = "POST", .url = base_ + "/x", .headers = {{"X-Lanto", "1"}}, .body = "{}"};
  auto res = httpc::fetch(Context::background(), r);
  ASSERT_TRUE(res) << res.error().text();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "POST {} 1");
  auto missing = httpc::fetch(Context::background(), {.url = base_ + "/missing"});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpClientTest, CancellationEndsTheTransferAtOnce) {
  Context ctx = Context::background().with_cancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.cancel();
  });
  auto start = Clock::now();
  auto res = httpc::fetch(ctx, {.url = base_ + "/slow"});
  canceller.join();
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().is(Kind::canceled));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(res.error().text(), "Get \"" + base_ + "/slow\": context canceled");
}

TEST_F(HttpClientTest, TimeoutAndBodyLimit) {
  auto slow = httpc::fetch(Context::background(), {.url = base_ + "/slow", .timeout = 100ms});
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().is(Kind::deadline));
  auto big = httpc::fetch(Context::background(), {.url = base_ + "/big", .max_body = 16});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->body.size(), 16u);
  EXPECT_TRUE(big->truncated);
  auto refused = httpc::fetch(Context::background(), {.url = "http://127.0.0.1:1/"});
  EXPECT_FALSE(refused);
}

}  // namespace lanto

#include <gtest/gtest.h>

#include <thread>

#include "base/http_client.hpp"
#include "http/server.hpp"
#include "server/served.hpp"

namespace lanto {

TEST(Ping, AnswersLantoOverRealHttp) {
  Served s;
  const std::string& base = s.base;

  auto get = httpc::fetch(Context::background(), {.url = base + "/api/ping"});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "lanto");
  auto head = httpc::fetch(Context::background(), {.method = "HEAD", .url = base + "/api/ping"});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  auto post =
      httpc::fetch(Context::background(),
                   {.method = "POST", .url = base + "/api/ping", .headers = {{"X-Lanto", "1"}}});
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->header("Allow"), "GET, HEAD");
}

}  // namespace lanto

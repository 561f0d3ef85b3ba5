// Saving choices and progress over HTTP into a real state.db.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "server/served.hpp"

namespace lanto {

httpc::Response post(const std::string& url, const std::string& body) {
  auto r = httpc::fetch(Context::background(), {.method = "POST", .url = url, .headers = {{"X-Lanto", "1"}}, .body = body});
  EXPECT_TRUE(r);
  return r ? *r : httpc::Response{};
}

TEST(StateRoutes, PrefsAndProgress) {
  Served s;
  auto& store = s.server->store();
  EXPECT_EQ(post(s.base + "/api/title/m42/prefs", R"({"voice":"Дубляж","quality":"4K","season":2})").status, 204);
  EXPECT_EQ(store.GetPrefs(Context::background(), "m42"), (state::Prefs{"Дубляж", "4K", 2}));
  EXPECT_EQ(post(s.base + "/api/title/m42/prefs", "{}").status, 204) << "an empty choice is stored";
  EXPECT_EQ(store.GetPrefs(Context::background(), "m42"), state::Prefs{});
  auto bad = post(s.base + "/api/title/m42/prefs", "{oops");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("syntax error"), std::string::npos) << bad.body;

  auto ok = post(s.base + "/api/progress",
                 R"({"title_id":"t7","hash":"ab","file":2,"season":1,"episode":3,"position":61.5,"duration":1200,"finished":true,"updated":1})");
  EXPECT_EQ(ok.status, 204);
  auto p = store.GetProgress(Context::background(), "t7");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Episode, 3);
  EXPECT_TRUE(p->Finished);
  EXPECT_GT(p->Updated, 1) << "the sender's time is replaced";
  for (std::string body : {R"({"title_id":""})", "{not json", R"({"position":5})", R"({"title_id":"x","file":"two"})"}) {
    auto r = post(s.base + "/api/progress", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "bad progress\n") << body;
  }
}

}  // namespace lanto

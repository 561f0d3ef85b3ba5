// GET /api/search through a real Server against fake tracker sites.
#include <gtest/gtest.h>

#include "base/http_client.hpp"
#include "server/served.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

TEST(SearchRoute, FiltersJunkAndReportsFailures) {
  // RuTor returns a film, a soundtrack, a game and a book; NNM-Club is down.
  testkit::FakeSite rutor([](http::Request& req, http::Response& res) {
    if (!req.path.starts_with("/search/0/1/")) return;
    auto row = [](int n, const std::string& title, int seeds) {
      return "<tr class=\"gai\"><td><a href=\"magnet:?xt=urn:btih:" +
             std::string(40, char('0' + n)) + "\">m</a><a href=\"/torrent/" + std::to_string(n) +
             "/x\">" + title + "</a></td><td>1 GB</td><td><span class=\"green\">" +
             std::to_string(seeds) + "</span><span class=\"red\">0</span></td></tr>";
    };
    res.body = "<div id=\"index\"><table>" + row(1, "Матрица (1999) BDRip 1080p", 50) +
               row(2, "The Matrix OST (1999) MP3", 40) +
               row(3, "The Matrix Path of Neo (2005) PC | RePack", 30) +
               row(4, "Матрица. Книга 1 (2003) FB2", 20) +
               row(5, "Матрица: Перезагрузка (2003) WEB-DL 720p", 10) + "</table></div>";
  });
  testkit::FakeSite nnm([](http::Request&, http::Response& res) { http::error(res, 503, "down"); });
  testkit::ScopedEnv r("LANTO_RUTOR_URL", rutor.url()), n("LANTO_NNM_URL", nnm.url());

  Served s;
  const std::string& base = s.base;

  auto got =
      httpc::fetch(Context::background(),
                   {.url = base + "/api/search?q=%D0%9C%D0%B0%D1%82%D1%80%D0%B8%D1%86%D0%B0"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_NE(got->body.find("\"title\":\"Матрица (1999) BDRip 1080p\""), std::string::npos)
      << got->body;
  EXPECT_NE(got->body.find("\"title\":\"Матрица: Перезагрузка (2003) WEB-DL 720p\""),
            std::string::npos);
  EXPECT_EQ(got->body.find("OST"), std::string::npos);
  EXPECT_EQ(got->body.find("RePack"), std::string::npos);
  EXPECT_EQ(got->body.find("FB2"), std::string::npos);
  EXPECT_TRUE(got->body.ends_with(",\"failed\":[\"NNM-Club\"]}\n")) << got->body;

  for (std::string q : {"", "?q=", "?q=+++", "?x=1"}) {
    auto empty = httpc::fetch(Context::background(), {.url = base + "/api/search" + q});
    EXPECT_EQ(empty->status, 400) << q;
    EXPECT_EQ(empty->body, testkit::error_body("empty query", "bad_request"));
  }
}

TEST(SearchRoute, NothingFoundIsAnEmptyListWithoutFailed) {
  // Each tracker's search page with no rows.
  testkit::FakeSite empty([](http::Request& req, http::Response& res) {
    res.body = req.path.starts_with("/forum/")
                   ? "<html><table class=\"forumline tablesorter\"></table></html>"
                   : "<html><div id=\"index\"><table></table></div></html>";
  });
  testkit::ScopedEnv r("LANTO_RUTOR_URL", empty.url()), n("LANTO_NNM_URL", empty.url());
  Served served;
  auto* s = &served.server;
  http::Request req;
  req.method = "GET";
  req.path = "/api/search";
  req.query = "q=nothing";
  req.peer_ip = "127.0.0.1";
  req.headers.set("Host", "127.0.0.1:9200");
  http::Response res;
  (*s)->handler()(req, res);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"releases\":[]}\n");
}

TEST(SearchRoute, AMirrorThatIsNotATrackerFailsByName) {
  // RuTor's mirror sends to a login page; NNM-Club's answers a page of its own.
  testkit::FakeSite rutor([](http::Request& req, http::Response& res) {
    if (req.path.starts_with("/search/")) {
      res.status = 302;
      res.headers.set("Location", "/login");
      return;
    }
    res.body = "<html><body><form action=\"/login\"><input name=\"password\"></form></body></html>";
  });
  testkit::FakeSite nnm([](http::Request&, http::Response& res) {
    res.body =
        "<html><body><h1>Доступ ограничен</h1><table><tr><td>x</td></tr></table></body></html>";
  });
  testkit::ScopedEnv r("LANTO_RUTOR_URL", rutor.url()), n("LANTO_NNM_URL", nnm.url());
  Served s;
  auto got = httpc::fetch(Context::background(), {.url = s.base + "/api/search?q=matrix"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_NE(got->body.find("\"releases\":[]"), std::string::npos) << got->body;
  EXPECT_NE(got->body.find("\"RuTor\""), std::string::npos) << got->body;
  EXPECT_NE(got->body.find("\"NNM-Club\""), std::string::npos) << got->body;
}

}  // namespace lanto

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/router.hpp"
#include "server/server.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

TEST(HostOnly, Forms) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"192.168.1.5:9200", "192.168.1.5"},
      {"localhost", "localhost"},
      {"[::1]:9200", "::1"},
      {"[::1]", "::1"},
      {"::1", "::1"},
      {"example.com:80", "example.com"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_only(c.in), c.want) << c.in;
}

TEST(StrictHost, OnlyLiteralsAndLocalhostWithADigitPort) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"192.168.1.5:9200", "192.168.1.5"},
      {"192.168.1.5", "192.168.1.5"},
      {"localhost:9200", "localhost"},
      {"[::1]:9200", "::1"},
      {"[fd00::1]", "fd00::1"},
      {"127.0.0.1:9200@evil.example", std::nullopt},
      {"127.0.0.1:9200/x", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:99999", std::nullopt},
      {"127.0.0.1:+80", std::nullopt},
      {"::1", std::nullopt},  // a bare IPv6 literal is no Host
      {"[::1]x", std::nullopt},
      {"[fe80::1%eth0]:9200", std::nullopt},
      {"lanto.local", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(strict_host(c.in), c.want) << c.in;
}

TEST(AccessRule, Matrix) {
  const std::string forbidden = testkit::error_body("forbidden", "forbidden");
  http::Router table;
  auto ok = [](http::Request&, http::Response& res) { res.body = "routed"; };
  table.handle("GET", "/api/home", ok);
  table.handle("POST", "/api/open", ok);
  table.handle("GET", "/msx/title/{id}", ok);
  table.handle("POST", "/msx/x", ok);
  table.handle("GET", "/msx/start.json", ok);
  table.handle("GET", "/img/{size}/{key...}", ok);
  http::Handler next = [&](http::Request& q, http::Response& s) { table.serve(q, s); };

  struct Case {
    std::string peer, host, method, path;
    bool lanto_header;
    int status;
    std::string body;
    bool cors = false;
    // What a browser adds: the Origin, then Sec-Fetch-Site, Sec-Fetch-Dest
    // and the Referer, each when not empty.
    std::vector<std::string> browser = {};
  };
  const std::string msx = "http://msx.benzac.de";
  const std::string cross =
      testkit::error_body("a request from another site is refused", "forbidden");
  const Case cases[] = {
      {"203.0.113.7", "192.168.1.2:9200", "GET", "/api/home", true, 403, forbidden},
      {"8.8.8.8", "localhost", "GET", "/msx/start.json", false, 403, forbidden},
      {"not-an-ip", "localhost", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "tv.example.com:9200", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "lanto.local", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "192.168.1.2:9200", "GET", "/api/home", false, 200, "routed"},
      {"127.0.0.1", "localhost:9200", "GET", "/api/home", false, 200, "routed"},
      {"::1", "[::1]:9200", "GET", "/api/home", false, 200, "routed"},
      {"10.1.2.3", "10.1.2.1", "GET", "/api/home", false, 200, "routed"},
      {"172.16.5.5", "172.16.0.1", "GET", "/api/home", false, 200, "routed"},
      {"172.32.0.1", "172.16.0.1", "GET", "/api/home", false, 403, forbidden},
      {"169.254.3.3", "169.254.0.1", "GET", "/api/home", false, 200, "routed"},
      {"fe80::1", "[fe80::2]:9200", "GET", "/api/home", false, 200, "routed"},
      {"fd00::5", "[fd00::1]", "GET", "/api/home", false, 200, "routed"},
      {"2001:db8::1", "[fd00::1]", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "192.168.1.2", "POST", "/api/open", false, 403, forbidden},
      {"192.168.1.7", "192.168.1.2", "POST", "/api/open", true, 200, "routed"},
      {"192.168.1.7", "127.0.0.1:9200@evil.example", "GET", "/api/home", false, 403, forbidden},
      {"192.168.1.7", "192.168.1.2", "GET", "/msx/title/x", false, 200, "routed"},
      // The TV's app, as its web version asks: from its own origin.
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       200,
       "routed",
       true,
       {msx, "cross-site", "empty"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       200,
       "routed",
       true,
       {"https://msx.benzac.de", "cross-site", "empty"}},
      {"192.168.1.7", "192.168.1.2", "POST", "/msx/x", false, 200, "routed", true, {msx}},
      {"192.168.1.7", "192.168.1.2", "OPTIONS", "/msx/start.json", false, 204, "", true, {msx}},
      // A packaged app of a TV store sends the opaque origin.
      {"192.168.1.7", "192.168.1.2", "GET", "/msx/title/x", false, 200, "routed", true, {"null"}},
      {"192.168.1.7", "192.168.1.2", "OPTIONS", "/api/home", false, 405,
       testkit::error_body("Method Not Allowed", "bad_request")},
      {"192.168.1.7", "192.168.1.2", "GET", "/img/w185/a.jpg", false, 200, "routed", true, {msx}},
      {"192.168.1.7", "192.168.1.2", "DELETE", "/api/home", false, 403, forbidden},
      // Other sites, through a browser of the home: nothing acts, nothing is read.
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       403,
       cross,
       false,
       {"https://evil.example", "cross-site", "empty"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       403,
       cross,
       false,
       {"http://msx.benzac.de.evil.example"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       403,
       cross,
       false,
       {"", "cross-site", "image", "https://evil.example/page"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/api/home",
       false,
       403,
       cross,
       false,
       {"", "cross-site", "image"}},
      {"127.0.0.1",
       "127.0.0.1:9200",
       "POST",
       "/api/open",
       true,
       403,
       cross,
       false,
       {"https://evil.example"}},
      {"192.168.1.7",
       "192.168.1.2",
       "OPTIONS",
       "/msx/start.json",
       false,
       403,
       cross,
       false,
       {"https://evil.example"}},
      // The TV's player reading what the app points it at.
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/msx/title/x",
       false,
       200,
       "routed",
       false,
       {"", "cross-site", "video", "http://msx.benzac.de/"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/stream/x",
       false,
       404,
       testkit::error_body("404 page not found", "not_found"),
       false,
       {"", "cross-site", "video"}},
      // This service's own pages, and a page of the same site.
      {"192.168.1.7",
       "192.168.1.2:9200",
       "GET",
       "/msx/title/x",
       false,
       200,
       "routed",
       true,
       {"http://192.168.1.2:9200", "same-origin"}},
      {"192.168.1.7",
       "192.168.1.2",
       "GET",
       "/api/home",
       false,
       200,
       "routed",
       false,
       {"", "same-site", "image"}},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.peer_ip = c.peer;
    if (!c.host.empty()) req.headers.set("Host", c.host);
    req.method = c.method;
    req.path = c.path;
    if (c.lanto_header) req.headers.set("X-Lanto", "1");
    const char* fields[] = {"Origin", "Sec-Fetch-Site", "Sec-Fetch-Dest", "Referer"};
    for (size_t i = 0; i < c.browser.size(); ++i)
      if (!c.browser[i].empty()) req.headers.set(fields[i], c.browser[i]);
    http::Response res;
    access_rule(req, res, next);
    std::string what = c.peer + " " + c.host + " " + c.method + " " + c.path;
    EXPECT_EQ(res.status, c.status) << what;
    EXPECT_EQ(res.body, c.body) << what;
    if (c.status == 403) {
      EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
    }
    std::string origin = c.browser.empty() ? "" : c.browser[0];
    EXPECT_EQ(res.headers.get("Access-Control-Allow-Origin"), c.cors ? origin : "") << what;
    if (c.status == 204) {
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Headers"), "Origin, Content-Type, Accept");
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Private-Network"), "true");
    }
  }
}

}  // namespace lanto

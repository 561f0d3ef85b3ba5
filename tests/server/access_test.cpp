#include <gtest/gtest.h>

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
  };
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
      {"192.168.1.7", "192.168.1.2", "GET", "/msx/title/x", false, 200, "routed", true},
      {"192.168.1.7", "192.168.1.2", "POST", "/msx/x", false, 200, "routed", true},
      {"192.168.1.7", "192.168.1.2", "OPTIONS", "/msx/start.json", false, 204, "", true},
      {"192.168.1.7", "192.168.1.2", "OPTIONS", "/api/home", false, 405,
       testkit::error_body("Method Not Allowed", "bad_request")},
      {"192.168.1.7", "192.168.1.2", "GET", "/img/w185/a.jpg", false, 200, "routed", true},
      {"192.168.1.7", "192.168.1.2", "DELETE", "/api/home", false, 403, forbidden},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.peer_ip = c.peer;
    if (!c.host.empty()) req.headers.set("Host", c.host);
    req.method = c.method;
    req.path = c.path;
    if (c.lanto_header) req.headers.set("X-Lanto", "1");
    http::Response res;
    access_rule(req, res, next);
    std::string what = c.peer + " " + c.host + " " + c.method + " " + c.path;
    EXPECT_EQ(res.status, c.status) << what;
    EXPECT_EQ(res.body, c.body) << what;
    if (c.status == 403) {
      EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
    }
    EXPECT_EQ(res.headers.get("Access-Control-Allow-Origin"), c.cors ? "*" : "") << what;
    if (c.status == 204) {
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Headers"), "*");
      EXPECT_EQ(res.headers.get("Access-Control-Allow-Private-Network"), "true");
    }
  }
}

}  // namespace lanto

/*
 * Passes requests straight to a Router, with no server or socket, and checks which handler ran.
 * table() registers handlers that write their own name and the path parameters into the body, so
 * one string shows both the route chosen and the values taken from the path. The test then
 * compares status, body and Allow header for matches, unknown paths, wrong methods and bad
 * escapes.
 */
#include <gtest/gtest.h>

#include "http/router.hpp"
#include "testkit/testkit.hpp"

namespace lanto::http {

namespace {

Router table() {
  Router r;
  auto named = [](std::string name) {
    return [name](Request& req, Response& res) {
      res.body = name;
      // Written in the order params yields them; the expected bodies rely on key coming before
      // size.
      for (const auto& [k, v] : req.params) res.body += " " + k + "=" + v;
    };
  };
  r.handle("GET", "/api/ping", named("ping"));
  r.handle("GET", "/api/title/{id}", named("title"));
  r.handle("GET", "/api/title/{id}/releases", named("releases"));
  // key... takes the rest of the path, slashes included, and may be empty, as in /img/w342/.
  r.handle("GET", "/img/{size}/{key...}", named("img"));
  r.handle("GET", "/img/logo", named("logo"));
  r.handle("POST", "/api/open", named("open"));
  r.handle("POST", "/api/preload/{hash}/{file}", named("preload-post"));
  r.handle("GET", "/api/preload/{hash}/{file}", named("preload-get"));
  r.handle("DELETE", "/api/preload/{hash}/{file}", named("preload-del"));
  return r;
}

}  // namespace

TEST(Router, Table) {
  struct Case {
    std::string method, path;
    int status;
    std::string body;  // for 2xx: handler name and params; else the error's text and kind
    std::string allow = "";
  };
  // A known path with a wrong method gives 405 and a sorted Allow list, with HEAD added where GET
  // is registered; an unknown path gives 404. %20 reaches the handler decoded, %zz is refused with
  // 400, and raw bytes that are not UTF-8 pass unchanged.
  const Case cases[] = {
      {"GET", "/api/ping", 200, "ping"},
      {"HEAD", "/api/ping", 200, "ping"},
      {"POST", "/api/ping", 405, testkit::error_body("Method Not Allowed", "bad_request"),
       "GET, HEAD"},
      {"GET", "/api/ping/", 404, testkit::error_body("404 page not found", "not_found")},
      {"GET", "/api/pong", 404, testkit::error_body("404 page not found", "not_found")},
      {"GET", "/api/title/tt123", 200, "title id=tt123"},
      {"GET", "/api/title/a%20b", 200, "title id=a b"},
      {"GET", "/api/title/x/releases", 200, "releases id=x"},
      {"GET", "/api/title/x/other", 404, testkit::error_body("404 page not found", "not_found")},
      {"GET", "/img/logo", 200, "logo"},
      {"GET", "/img/w342/abc.jpg", 200, "img key=abc.jpg size=w342"},
      {"GET", "/img/w342/shiki:/system/a/b.jpg", 200, "img key=shiki:/system/a/b.jpg size=w342"},
      {"GET", "/img/w342/", 200, "img key= size=w342"},
      {"GET", "/api/open", 405, testkit::error_body("Method Not Allowed", "bad_request"), "POST"},
      {"OPTIONS", "/api/preload/h/1", 405, testkit::error_body("Method Not Allowed", "bad_request"),
       "DELETE, GET, HEAD, POST"},
      {"DELETE", "/api/preload/h/1", 200, "preload-del file=1 hash=h"},
      {"GET", "/api/title/%zz", 400, testkit::error_body("invalid URL escape", "bad_request")},
      {"GET", "/api/title/\xff\xfe", 200, "title id=\xff\xfe"},
  };
  Router r = table();
  for (const Case& c : cases) {
    // New objects for each case, so that no parameter, header or body is carried into the next.
    Request req;
    req.method = c.method;
    req.path = c.path;
    Response res;
    r.serve(req, res);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.path;
    EXPECT_EQ(std::string(res.headers.get("Allow")), c.allow) << c.method << " " << c.path;
    if (c.status >= 400) {
      EXPECT_EQ(res.headers.get("Content-Type"), "application/json");
    }
  }
}

}  // namespace lanto::http

// The catalog's JSON routes and the image proxy.
#include <charconv>
#include <cmath>

#include "base/text.hpp"
#include "server/image_cache.hpp"
#include "server/server.hpp"

namespace lanto {

namespace {

// A query integer; anything that does not parse counts as 0.
int64_t int_query(const http::Request& req, std::string_view name) {
  std::string v = req.query_value(name);
  const char* b = v.data();
  const char* e = b + v.size();
  if (b != e && *b == '+') ++b;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(b, e, n);
  return ec == std::errc() && p == e ? n : 0;
}

double float_query(const http::Request& req, std::string_view name) {
  std::string v = req.query_value(name);
  const char* b = v.data();
  const char* e = b + v.size();
  if (b != e && *b == '+') ++b;
  double d = 0;
  auto [p, ec] = std::from_chars(b, e, d);
  return ec == std::errc() && p == e && !std::isnan(d) ? d : 0;
}

}  // namespace

void Server::catalog_routes(http::Router& r) {
  r.handle("GET", "/api/home", [this](http::Request& req, http::Response& res) {
    writeJSON(res, catalog_->Home(req.ctx, 30));
  });
  r.handle("GET", "/api/catalog/search", [this](http::Request& req, http::Response& res) {
    writeJSON(res, catalog_->Search(req.ctx, req.query_value("q"), 60));
  });
  r.handle("GET", "/api/catalog/browse", [this](http::Request& req, http::Response& res) {
    catalog::BrowseQuery q{.kind = req.query_value("kind"),
                           .genre = req.query_value("genre"),
                           .year = int_query(req, "year"),
                           .rating = float_query(req, "rating"),
                           .sort = req.query_value("sort"),
                           .limit = int_query(req, "limit"),
                           .offset = int_query(req, "offset")};
    writeJSON(res, catalog_->Browse(req.ctx, q));
  });
  r.handle("GET", "/api/catalog/genres", [this](http::Request& req, http::Response& res) {
    writeJSON(res, catalog_->Genres(req.ctx, req.query_value("kind")));
  });
  r.handle("GET", "/api/title/{id}", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->Get(req.ctx, req.param("id"));
    if (!t) return http::error(res, 404, "no such title");
    writeJSON(res, *t);
  });
  r.handle("GET", "/img/{size}/{key...}", [this](http::Request& req, http::Response& res) {
    auto url = image_upstream(image_sites_, req.param("size"), req.param("key"));
    if (!url) return http::error(res, 400, "bad image");
    auto img = images_->get(req.ctx, *url);
    if (!img) return http::error(res, 502, img.error().text());
    res.status = 200;
    res.headers.set("Content-Type", img->contentType);
    res.headers.set("Cache-Control", "public, max-age=604800");
    res.body = *img->body;
  });
}

}  // namespace lanto

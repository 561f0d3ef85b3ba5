// The catalog's JSON routes and the image proxy.
#include <cmath>

#include "base/decimal.hpp"
#include "server/image_cache.hpp"
#include "server/server.hpp"

namespace lanto {

namespace {

// A query number; anything that does not parse counts as 0.
int64_t int_query(const http::Request& req, std::string_view name) {
  return parse_param<int64_t>(req.query_value(name)).value_or(0);
}

double float_query(const http::Request& req, std::string_view name) {
  double d = parse_param<double>(req.query_value(name)).value_or(0);
  return std::isnan(d) ? 0 : d;
}

}  // namespace

void Server::catalog_routes(http::Router& r) {
  r.handle("GET", "/api/home", [this](http::Request& req, http::Response& res) {
    write_json(res, catalog_->home(req.ctx, 30));
  });
  r.handle("GET", "/api/catalog/search", [this](http::Request& req, http::Response& res) {
    write_json(res, catalog_->search(req.ctx, req.query_value("q"), 60));
  });
  r.handle("GET", "/api/catalog/browse", [this](http::Request& req, http::Response& res) {
    catalog::BrowseQuery q{.kind = req.query_value("kind"),
                           .genre = req.query_value("genre"),
                           .year = int_query(req, "year"),
                           .rating = float_query(req, "rating"),
                           .sort = req.query_value("sort"),
                           .limit = int_query(req, "limit"),
                           .offset = int_query(req, "offset")};
    write_json(res, catalog_->browse(req.ctx, q));
  });
  r.handle("GET", "/api/catalog/genres", [this](http::Request& req, http::Response& res) {
    write_json(res, catalog_->genres(req.ctx, req.query_value("kind")));
  });
  r.handle("GET", "/api/title/{id}", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, 404, "no such title");
    write_json(res, *t);
  });
  r.handle("GET", "/img/{size}/{key...}", [this](http::Request& req, http::Response& res) {
    auto url = image_upstream(image_sites_, req.param("size"), req.param("key"));
    if (!url) return http::error(res, 400, "bad image");
    auto img = images_->get(req.ctx, *url);
    if (!img) return http::error(res, 502, img.error().text());
    res.status = 200;
    res.headers.set("Content-Type", img->content_type);
    res.headers.set("Cache-Control", "public, max-age=604800");
    res.body = *img->body;
  });
}

}  // namespace lanto

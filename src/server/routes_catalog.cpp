// The catalog's JSON routes and the image proxy.
#include <cmath>

#include <fmt/format.h>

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

void Server::cached(const http::Request& req, http::Response& res, const std::string& key,
                    const std::function<void(http::Response&)>& render) {
  const uint64_t generation = catalog_->generation();
  auto answer = answers_.find(generation, key);
  if (answer) {
    res.status = 200;
    // Added to what the access rule set for this request, not in its place.
    for (const auto& f : answer->headers.fields()) res.headers.set(f.name, f.value);
  } else {
    render(res);
    // A request that ended early got what was read so far: not an answer to keep.
    if (res.status != 200 || req.ctx.err()) return;
    answer = answers_.put(generation, key, {res.headers, std::move(res.body)});
    res.body.clear();
  }
  // Shares the kept text instead of copying it into every answer.
  res.shared_body = std::shared_ptr<const std::string>(answer, &answer->body);
}

void Server::catalog_routes(http::Router& r) {
  r.handle("GET", "/api/home", [this](http::Request& req, http::Response& res) {
    cached(req, res, "home",
           [&](http::Response& out) { write_json(out, catalog_->home(req.ctx, 30)); });
  });
  r.handle("GET", "/api/catalog/search", [this](http::Request& req, http::Response& res) {
    std::string text = req.query_value("q");
    cached(req, res, "search\n" + text,
           [&](http::Response& out) { write_json(out, catalog_->search(req.ctx, text, 60)); });
  });
  r.handle("GET", "/api/catalog/browse", [this](http::Request& req, http::Response& res) {
    catalog::BrowseQuery q{.kind = req.query_value("kind"),
                           .genre = req.query_value("genre"),
                           .year = int_query(req, "year"),
                           .rating = float_query(req, "rating"),
                           .sort = req.query_value("sort"),
                           .limit = int_query(req, "limit"),
                           .offset = int_query(req, "offset")};
    std::string key = fmt::format("browse\n{}\n{}\n{}\n{}\n{}\n{}\n{}", q.kind, q.genre, q.year,
                                  q.rating, q.sort, q.limit, q.offset);
    cached(req, res, key,
           [&](http::Response& out) { write_json(out, catalog_->browse(req.ctx, q)); });
  });
  r.handle("GET", "/api/catalog/genres", [this](http::Request& req, http::Response& res) {
    std::string kind = req.query_value("kind");
    cached(req, res, "genres\n" + kind,
           [&](http::Response& out) { write_json(out, catalog_->genres(req.ctx, kind)); });
  });
  r.handle("GET", "/api/title/{id}", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, Kind::not_found, "no such title");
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
    res.shared_body = img->body;
  });
}

}  // namespace lanto

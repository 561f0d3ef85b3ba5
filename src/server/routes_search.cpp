// The plain tracker search.
#include <re2/re2.h>

#include "base/text.hpp"
#include "server/server.hpp"
#include "watch/releases.hpp"

namespace lanto {

void Server::search_routes(http::Router& r) {
  r.handle("GET", "/api/title/{id}/releases", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, Kind::not_found, "no such title");
    write_json(res, watch_->gather(req.ctx, *t));
  });

  r.handle("GET", "/api/search", [this](http::Request& req, http::Response& res) {
    std::string q(text::trim(req.query_value("q")));
    if (q.empty()) return http::error(res, Kind::invalid, "empty query");
    auto found =
        trackers_->search(req.ctx, cfg_.trackers.rutor, cfg_.trackers.nnm, q, std::nullopt);
    trackers::SearchResult out;
    out.failed = std::move(found.failed);
    for (auto& rel : found.releases) {
      if (!RE2::PartialMatch(rel.title, watch::junk_pattern()))
        out.releases.push_back(std::move(rel));
    }
    write_json(res, out);
  });
}

}  // namespace lanto

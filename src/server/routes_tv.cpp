// The TV's start document, menu, home, browse and search pages, and the logo.
#include "base/logo.hpp"
#include "base/text.hpp"
#include "server/server.hpp"
#include "server/tv_answer.hpp"
#include "tv/pages.hpp"
#include "watch/continue_list.hpp"

namespace lanto {

void Server::tv_routes(http::Router& r) {
  r.handle("GET", "/msx/start.json", [](http::Request& req, http::Response& res) {
    write_tv(res, tv::start_document(tv_base_url(req)));
  });

  r.handle("GET", "/msx/menu.json", [](http::Request& req, http::Response& res) {
    write_tv(res, tv::menu_document(tv_base_url(req)));
  });

  r.handle("GET", "/msx/home.json", [this](http::Request& req, http::Response& res) {
    auto cont = watch::continue_list(req.ctx, *state_, *catalog_, *watch_);
    auto shelves = catalog_->home(req.ctx, 12);
    write_tv(res, tv::home_page(tv_base_url(req), cont,
                                shelves ? *shelves : std::vector<catalog::ShelfView>{}));
  });

  // Every link in a TV page points back to the address the TV used: the
  // base is part of the key.
  r.handle("GET", "/msx/browse/{kind}", [this](http::Request& req, http::Response& res) {
    std::string kind = req.param("kind");
    std::string sort = req.query_value("sort");
    std::string base = tv_base_url(req);
    cached(req, res, "msx-browse\n" + base + "\n" + kind + "\n" + sort, [&](http::Response& out) {
      auto titles = catalog_->browse(req.ctx, {.kind = kind, .sort = sort, .limit = 120});
      write_tv(out, tv::browse_page(base, kind, sort, titles));
    });
  });

  r.handle("GET", "/msx/search", [this](http::Request& req, http::Response& res) {
    std::string q(text::trim(req.query_value("q")));
    std::string base = tv_base_url(req);
    cached(req, res, "msx-search\n" + base + "\n" + q, [&](http::Response& out) {
      write_tv(out, tv::search_page(base, q, catalog_->search(req.ctx, q, 60)));
    });
  });

  r.handle("GET", "/img/logo", [](http::Request&, http::Response& res) {
    res.status = 200;
    res.headers.set("Content-Type", "image/png");
    res.body.assign(logo_png());
  });
}

}  // namespace lanto

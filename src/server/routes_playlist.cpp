// Playlists for other players: a torrent's videos, or those of the release a
// title's choice picks, as M3U on the address the device asked on.
#include <chrono>

#include "base/error_wire.hpp"
#include "server/server.hpp"
#include "server/tv_answer.hpp"
#include "watch/playlist.hpp"

namespace lanto {

namespace {

void write_m3u(http::Response& res, const std::string& text) {
  res.status = 200;
  res.headers.set("Content-Type", "audio/x-mpegurl; charset=utf-8");
  res.body = text;
}

}  // namespace

void Server::playlist_routes(http::Router& r) {
  r.handle("GET", "/m3u/{hash}", [this](http::Request& req, http::Response& res) {
    auto hash = route_hash(req);
    auto info = hash ? engine_->info(req.ctx, *hash) : std::nullopt;
    if (!info) return http::error(res, Kind::not_found, "torrent is not open");
    write_m3u(res, watch::m3u(tv_base_url(req), info->hash, watch::playlist_of(info->files)));
  });

  r.handle("GET", "/m3u/title/{id}", [this](http::Request& req, http::Response& res) {
    auto t = catalog_->get(req.ctx, req.param("id"));
    if (!t) return http::error(res, Kind::not_found, "no such title");
    auto files = watch_->files_soon(req.ctx, choice_query(req), std::chrono::seconds(100), *t);
    if (!files) return http::error(res, source_failure(files.error()), files.error().text());
    if (!*files) return http::error(res, Kind::unavailable, "the release did not open in time");
    auto info = engine_->info(req.ctx, (*files)->hash);
    if (!info) return http::error(res, Kind::unavailable, "torrent is not open");
    write_m3u(res,
              watch::m3u(tv_base_url(req), info->hash, watch::playlist_of(**files, info->files)));
  });
}

}  // namespace lanto

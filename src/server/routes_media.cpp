// The audio-track and LAN-address routes.
#include "base/decimal.hpp"
#include "base/text.hpp"
#include "engine/reader.hpp"
#include "media/tracks.hpp"
#include "server/lan.hpp"
#include "server/server.hpp"
#include "watch/files.hpp"

namespace lanto {

namespace {
constexpr int64_t kTracksHead = 8LL << 20;  // only the head of a file is read
}

void Server::media_routes(http::Router& r) {
  r.handle("GET", "/api/tracks/{hash}/{file}", [this](http::Request& req, http::Response& res) {
    int file = parse_int_param(req.param("file")).value_or(0);  // a non-number is file 0
    auto hash = route_hash(req);
    if (!hash) return http::error(res, Kind::not_found, "torrent is not open");
    Context ctx = req.ctx.with_timeout(std::chrono::seconds(30));
    auto reader = engine_->stream(ctx, *hash, file);
    if (!reader) return http::error(res, reader.error());
    std::unique_ptr<engine::Reader> rd = std::move(*reader);
    std::vector<media::Track> none;
    if (!watch::is_matroska_path(rd->name)) {
      (void)rd->close();
      return write_json(res, none);
    }
    auto tracks =
        media::audio_tracks([&](char* dst, int64_t n) { return rd->read(dst, n); }, kTracksHead);
    (void)rd->close();
    ctx.cancel();
    write_json(res, tracks ? *tracks : none);
  });

  r.handle("GET", "/api/lan", [this](http::Request&, http::Response& res) {
    write_json(res, lan_addresses(cfg_.listen, system_interfaces()));
  });
}

}  // namespace lanto

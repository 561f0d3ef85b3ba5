// Opening a torrent from any source (a tracker's release, a magnet, a
// .torrent's bytes or URL), and the hand-over of a viewer's link or file from
// `lanto open` to a window.
#include <chrono>

#include "base/base64.hpp"
#include "base/error_wire.hpp"
#include "base/log.hpp"
#include "server/json_body.hpp"
#include "server/server.hpp"
#include "server/torrent_fetch.hpp"

namespace lanto {

namespace {

// Hand-overs not yet taken by a window are few: a viewer's clicks.
constexpr size_t kMostWaitingOpenings = 16;
// A window that asked this recently is there to take a hand-over.
constexpr auto kWindowSeenWithin = std::chrono::milliseconds(2500);

}  // namespace

Result<engine::TorrentInfo> Server::open_source(const Context& ctx, const OpenBody& body,
                                                bool local) {
  state::OpenedTorrent kept;
  bool file = body.kind == "torrent" || body.kind == "url";
  if (file) {
    Result<std::string> bytes =
        body.kind == "torrent" ? base64::decode(body.value) : fetch_torrent_file(ctx, body.value);
    if (!bytes)
      return fail(body.kind == "torrent" ? Error("the torrent file is not base64", Kind::invalid)
                                         : bytes.error());
    kept.file = std::move(*bytes);
  } else {
    auto source_kind = trackers::parse_source_kind(body.kind);
    if (!source_kind) return fail(source_kind.error());
    auto magnet = trackers_->magnet(ctx, {*source_kind, body.value});
    if (!magnet) return fail(magnet.error());
    kept.magnet = std::move(*magnet);
  }
  auto info =
      file ? engine_->open_file(ctx, kept.file, local) : engine_->open(ctx, kept.magnet, local);
  if (!info) return fail(info.error());
  kept.hash = info->hash.hex();
  kept.name = info->name;
  // Its progress then shows by name, and it opens again after a restart.
  if (auto saved = state_->remember_torrent(ctx, kept); !saved)
    log::warn("opened torrent not kept", {{"hash", kept.hash}, {"err", saved.error()}});
  return info;
}

std::optional<engine::Engine::Known> Server::recall_torrent(const InfoHash& hash) {
  auto t = state_->opened_torrent(Context::background().with_timeout(std::chrono::seconds(5)),
                                  hash.hex());
  if (!t) return std::nullopt;
  return engine::Engine::Known{t->magnet, t->file};
}

void Server::open_routes(http::Router& r) {
  r.handle("POST", "/api/open", [this](http::Request& req, http::Response& res) {
    auto body = decode_open(req.body);
    if (!body) return http::error(res, Kind::invalid, body.error().text());
    // The service fetching a URL a device names would let the home network
    // probe this computer's own sites: only its window may ask.
    if (body->kind == "url" && !own_machine(req, res)) return;
    Context ctx = req.ctx.with_timeout(std::chrono::seconds(120));
    bool local = loopback(req.peer_ip) && !req.headers.get("X-Lanto").empty();
    auto info = open_source(ctx, *body, local);
    if (!info) {
      log::info("open", {{"kind", body->kind}, {"err", info.error()}});
      return http::error(res, source_failure(info.error()), info.error().text());
    }
    write_json(res, *info);
  });

  // `lanto open` leaves a source here; a window takes it and opens it.
  r.handle("POST", "/api/opening", [this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    auto body = decode_open(req.body);
    if (!body) return http::error(res, Kind::invalid, body.error().text());
    bool window;
    {
      std::lock_guard g(openings_mu_);
      if (openings_.size() >= kMostWaitingOpenings) openings_.pop_front();
      openings_.push_back(*body);
      window = window_seen_ && Clock::now() - *window_seen_ < kWindowSeenWithin;
    }
    log::info("opening handed over", {{"kind", body->kind}, {"window", window}});
    write_json(res, OpeningAnswer{window});
  });
  r.handle("POST", "/api/opening/take", [this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    std::optional<OpenBody> next;
    {
      std::lock_guard g(openings_mu_);
      window_seen_ = Clock::now();
      if (!openings_.empty()) {
        next = std::move(openings_.front());
        openings_.pop_front();
      }
    }
    if (!next) {
      res.status = 204;
      return;
    }
    write_json(res, *next);
  });
}

}  // namespace lanto

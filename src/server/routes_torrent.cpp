// Torrent, stream, preload and quit routes: the engine over HTTP.
#include <thread>

#include <boost/asio/ip/address.hpp>

#include "base/decimal.hpp"
#include "base/error_wire.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "engine/reader.hpp"
#include "http/serve_content.hpp"
#include "server/json_body.hpp"
#include "server/server.hpp"
#include "server/stream_follow.hpp"

namespace lanto {

namespace {

struct CacheStatus {
  int64_t cache_mb;
  std::vector<engine::Status> torrents;
};
void write_json(JsonWriter& w, const CacheStatus& s) {
  w.begin_object().field("cache_mb", s.cache_mb).field("torrents", s.torrents).end_object();
}

// The stream's content type by its file's extension; empty lets the HTTP
// layer decide (the system's types, else sniffing).
std::string stream_type(const std::string& name) {
  std::string last(text::last_path_part(name));
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = text::to_lower_ascii(last.substr(dot));
  if (ext == ".mkv") return "video/x-matroska";
  if (ext == ".mp4" || ext == ".m4v") return "video/mp4";
  if (ext == ".avi") return "video/x-msvideo";
  if (ext == ".ts" || ext == ".m2ts") return "video/mp2t";
  return "";
}

// The engine's reader as a seekable HTTP resource; closing it on the way out
// starts the torrent's idle time.
// What the player takes of it tells the service where the viewer is.
class ReaderContent : public http::Seekable {
 public:
  ReaderContent(std::unique_ptr<engine::Reader> r, std::unique_ptr<StreamFollow> follow)
      : r_(std::move(r)), follow_(std::move(follow)) {}
  ~ReaderContent() override { (void)r_->close(); }
  Result<int64_t> read(char* dst, int64_t n) override { return r_->read(dst, n); }
  Result<int64_t> seek(int64_t off, int whence) override {
    return r_->seek(off, whence == 0   ? engine::Whence::start
                         : whence == 1 ? engine::Whence::current
                                       : engine::Whence::end);
  }
  bool follows_delivery() const override { return follow_ != nullptr; }
  void sent(int64_t start, int64_t delivered) override {
    if (follow_) follow_->sent(start, delivered);
  }

 private:
  std::unique_ptr<engine::Reader> r_;
  std::unique_ptr<StreamFollow> follow_;  // saves as the connection ends
};

}  // namespace

void Server::serve_stream(http::Request& req, http::Response& res) {
  auto file = parse_int_param(req.param("file"));
  if (!file) return http::error(res, 400, "bad file id");
  auto hash = route_hash(req);
  if (!hash) return http::error(res, 404, "torrent is not open");
  // The request's context ends a read blocked for data when the player leaves.
  // Players read the status alone: every failure to open the file is 404.
  auto reader = engine_->stream(req.ctx, *hash, *file);
  if (!reader) return http::error(res, 404, reader.error().text());
  // One line per player request: which file, and where from.
  log::info(
      "stream",
      {{"hash", hash->hex()}, {"file", *file}, {"range", std::string(req.headers.get("Range"))}});
  std::string name = (*reader)->name;
  std::string type = stream_type(name);
  if (!type.empty()) res.headers.set("Content-Type", type);
  auto follow = std::make_unique<StreamFollow>(*progress_, *engine_, *hash, *file, (*reader)->size);
  http::serve_content(req, res, std::string(text::last_path_part(name)),
                      std::make_shared<ReaderContent>(std::move(*reader), std::move(follow)));
}

void Server::torrent_routes(http::Router& r) {
  r.handle("GET", "/api/torrent/{hash}", [this](http::Request& req, http::Response& res) {
    auto hash = route_hash(req);
    auto info = hash ? engine_->info(req.ctx, *hash) : std::nullopt;
    if (!info) return http::error(res, Kind::not_found, "torrent is not open");
    write_json(res, *info);
  });

  r.handle("GET", "/api/status", [this](http::Request&, http::Response& res) {
    write_json(res, CacheStatus{engine_->cache_bytes() / (1LL << 20), engine_->statuses()});
  });

  // Preload routes read {file} leniently: a segment that is not a number is file 0.
  auto preload_file = [](const http::Request& req) {
    return parse_int_param(req.param("file")).value_or(0);
  };
  auto preload_status = [this](http::Response& res, const std::optional<InfoHash>& hash, int file) {
    auto st = hash ? engine_->preload_status(*hash, file) : std::nullopt;
    if (!st) return http::error(res, Kind::not_found, "not preloading");
    write_json(res, *st);
  };
  r.handle("POST", "/api/preload/{hash}/{file}",
           [=, this](http::Request& req, http::Response& res) {
             auto hash = route_hash(req);
             if (!hash) return http::error(res, Kind::not_found, "torrent is not open");
             int file = preload_file(req);
             auto started = engine_->preload(req.ctx, *hash, file);
             if (!started) return http::error(res, started.error());
             preload_status(res, hash, file);
           });
  r.handle("GET", "/api/preload/{hash}/{file}", [=](http::Request& req, http::Response& res) {
    preload_status(res, route_hash(req), preload_file(req));
  });
  r.handle("DELETE", "/api/preload/{hash}/{file}",
           [=, this](http::Request& req, http::Response& res) {
             if (auto hash = route_hash(req)) engine_->cancel_preload(*hash, preload_file(req));
             res.status = 200;
           });

  auto stream = [this](http::Request& req, http::Response& res) { serve_stream(req, res); };
  r.handle("GET", "/stream/{hash}/{file}", stream);
  r.handle("GET", "/stream/{hash}/{file}/{name}", stream);

  r.handle("POST", "/api/quit", [this](http::Request& req, http::Response& res) {
    if (!loopback(req.peer_ip) || !quit) return http::error(res, Kind::forbidden, "forbidden");
    res.status = 204;
    quits_.spawn([quit = quit] { quit(); });
  });
}

}  // namespace lanto

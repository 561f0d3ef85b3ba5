// The settings page's routes: this machine only, and only with X-Lanto,
// since they carry the proxy and can open the service to the home network.
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/proxy_url.hpp"
#include "server/server.hpp"
#include "server/settings_body.hpp"
#include "server/settings_check.hpp"

namespace lanto {

namespace {

// Both answers well within the 10 s a viewer waits.
constexpr std::chrono::milliseconds kCheckDeadline{8000};

// host:port of the proxy, or "none": what the log may say of it.
std::string proxy_for_log(const std::string& url) {
  if (url.empty()) return "none";
  auto p = parse_proxy_url(url);
  return p ? p->address() : "invalid";
}

}  // namespace

void Server::apply_live(const config::Config& saved) {
  config::Config now;
  {
    std::lock_guard g(cfg_mu_);
    cfg_.proxy = saved.proxy;
    cfg_.peer_proxy = saved.peer_proxy;
    cfg_.rutor_url = saved.rutor_url;
    cfg_.nnm_url = saved.nnm_url;
    cfg_.upload_kib = saved.upload_kib;
    cfg_.player = saved.player;
    now = cfg_;
  }
  httpc::set_proxy(now.proxy);
  trackers_->set_sites(trackers::Sites::with_env({now.rutor_url, now.nnm_url}));
  engine_->apply_network(now);
  log::info("settings applied", {{"proxy", proxy_for_log(now.proxy)},
                                 {"peer_proxy", now.peer_proxy},
                                 {"upload_kib", now.upload_kib}});
}

Result<config::Config> Server::asked_settings(const http::Request& req) const {
  auto ch = decode_settings(req.body);
  if (!ch) return fail(ch.error());
  auto saved = config::load_from(config_path_);
  if (!saved) return fail(saved.error());
  return changed(*saved, *ch);
}

void Server::settings_routes(http::Router& r) {
  auto view = [this](http::Response& res, const config::Config& saved) {
    write_json(res, SettingsView{saved, cfg(), config::Limits::of_machine(), config_path_});
  };
  r.handle("GET", "/api/settings", [=, this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    auto saved = config::load_from(config_path_);
    if (!saved) return http::error(res, saved.error());
    view(res, *saved);
  });
  r.handle("POST", "/api/settings", [=, this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    // From reading the file to applying it: a second save waits for the first.
    std::lock_guard saving(save_mu_);
    auto next = asked_settings(req);
    if (!next) return http::error(res, next.error());
    // Nothing is written unless every value is right.
    if (auto ok = config::check_for_saving(*next, config::Limits::of_machine()); !ok)
      return http::error(res, ok.error());
    if (auto wrote = config::save(config_path_, *next); !wrote)
      return http::error(res, Error::wrap("saving the settings", wrote.error()));
    apply_live(*next);
    view(res, *next);
  });
  r.handle("POST", "/api/settings/check", [this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    auto next = asked_settings(req);
    if (!next) return http::error(res, next.error());
    if (auto ok = config::check(*next); !ok) return http::error(res, ok.error());
    write_json(res, check_trackers(req.ctx, {next->proxy, next->rutor_url, next->nnm_url},
                                   kCheckDeadline));
  });
  r.handle("POST", "/api/restart", [this](http::Request& req, http::Response& res) {
    if (!own_machine(req, res)) return;
    if (!restart) return http::error(res, Kind::unavailable, "this service cannot restart itself");
    res.status = 202;
    res.content_length = 0;
    // Once the head has gone: the restart cuts this connection too.
    res.stream = [this](http::BodyWriter&) { quits_.spawn([again = restart] { again(); }); };
  });
}

}  // namespace lanto

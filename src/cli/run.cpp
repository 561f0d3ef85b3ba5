#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/instance.hpp"
#include "base/log.hpp"
#include "base/proxy_url.hpp"
#include "base/text.hpp"
#include "cli/cli.hpp"
#include "server/server.hpp"

namespace lanto::cli {

std::string base_url(const config::Config& cfg) {
  size_t colon = cfg.listen.rfind(':');
  std::string port = colon == std::string::npos ? cfg.listen : cfg.listen.substr(colon + 1);
  return "http://127.0.0.1:" + port;
}

namespace {
std::string proxy_address(const std::string& url) {
  auto p = parse_proxy_url(url);
  return p ? p->address() : "invalid";
}

// How a round ended: asked to restart, stopped, or failed (and whether it
// had been listening).
struct RoundEnd {
  bool restart = false;
  bool listened = false;
  std::optional<Error> err;
};

// One Server from `cfg` until `stop` ends or POST /api/restart asks for a
// new one. A Server that will not be the last is destroyed here, so the next
// round gets its port, engine and memory.
RoundEnd serve_round(const Context& stop, const std::function<void()>& quit,
                     const config::Config& cfg, bool may_fall_back) {
  auto srv = Server::create(cfg);
  if (!srv) return {.err = srv.error()};
  Context round = stop.with_cancel();
  (*srv)->quit = quit;
  (*srv)->restart = [round] { round.cancel(); };
  log::info("starting", {{"cache_mb", cfg.cache_mb},
                         {"readahead_mb", cfg.readahead_mb},
                         {"proxy", cfg.proxy.empty() ? "none" : proxy_address(cfg.proxy)}});
  auto ran = (*srv)->run(round);
  RoundEnd end{.restart = round.done() && !stop.done(), .listened = (*srv)->listened()};
  if (!ran) end.err = ran.error();
  if (end.restart || (end.err && may_fall_back && !end.listened)) {
    srv->reset();
  } else {
    (void)srv->release();  // the process ends: nothing is closed in order
  }
  return end;
}

}  // namespace

Error serve_with(const Context& stop, const std::function<void()>& quit) {
  auto cfg = config::load();
  if (!cfg) return cfg.error();
  // The settings of the round a restart came from: when the new ones cannot
  // listen (a port taken), the service goes on with these.
  std::optional<config::Config> before;
  for (;;) {
    RoundEnd end = serve_round(stop, quit, *cfg, before.has_value());
    if (end.restart && !end.err) {
      log::info("restarting");
      before = *cfg;
      if (auto next = config::load()) cfg = std::move(*next);
      continue;
    }
    if (end.err && before && !end.listened) {
      log::error("restart", {{"err", *end.err}});
      cfg->listen = before->listen;
      cfg->cache_mb = before->cache_mb;
      before.reset();
      continue;
    }
    return end.err.value_or(Error("the service stopped"));
  }
}

Outcome run(const std::vector<std::string>& args, DesktopRoles roles) {
  std::string cmd = args.empty() ? "" : args[0];
  // The desktop entry runs "lanto open %U": without a link or file it is
  // the menu's plain start.
  if (cmd == "open" && args.size() == 1) cmd.clear();
  if (cmd == "open") {
    auto cfg = config::load();
    if (!cfg) return fail(cfg.error());
    if (roles.open == nullptr)
      return fail("opening links needs the window, not part of this build");
    return roles.open(base_url(*cfg), {args.begin() + 1, args.end()});
  }
  if (cmd.empty() || cmd == "after-update") {
    auto cfg = config::load();
    if (!cfg) return fail(cfg.error());
    std::string base = base_url(*cfg);
    if (cmd == "after-update") instance::wait_gone(base);
    if (roles.tray == nullptr)
      return fail("the tray icon and window are not part of this build; run: lanto serve");
    return roles.tray(base, serve_with);
  }
  if (cmd == "serve") return fail(serve_with(Context::background(), nullptr));
  if (cmd == "ui") {
    if (args.size() < 2) return fail("usage: lanto ui <server url>");
    if (roles.window == nullptr) return fail("the window is not part of this build");
    return roles.window(args[1], args.size() > 2 && args[2] == kDaemonWindowFlag);
  }
  if (cmd == "version" || cmd == "--version") {
    std::printf("lanto %s\n", kVersion);
    std::fflush(stdout);
    return {};
  }
  return fail("unknown command " + text::quote(cmd) + "; usage: lanto [serve | ui <url>]");
}

int main(int argc, char** argv, DesktopRoles roles) {
  // With argc at 0 there is no program name to skip, and the range is empty instead of running
  // backwards.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto r = run(args, roles);
  int status = 0;
  if (!r) {
    std::fprintf(stderr, "lanto: %s\n", r.error().text().c_str());
    status = 1;
  }
  // The service's threads (torrent client, timers) never stop in order:
  // leave without running static destructors underneath them.
  std::fflush(stdout);
  // std::_Exit need not flush stdio buffers, so both streams are flushed by hand before it.
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace lanto::cli

// What a config.toml value must look like, and the ranges a viewer's
// settings must fall in.
#include <unistd.h>

#include <fmt/format.h>

#include "base/proxy_url.hpp"
#include "base/text.hpp"
#include "config/config.hpp"

namespace lanto::config {

namespace {

Error bad(std::string_view key, const std::string& why) {
  return Error(fmt::format("{}: {}", key, why), Kind::invalid);
}

// "http(s)://host[:port][/path]" without a query: a tracker's base.
Outcome check_site(std::string_view key, const std::string& url) {
  std::string lower = text::to_lower_ascii(url);
  size_t start = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
  if (start == 0) return fail(bad(key, "not an http:// or https:// address"));
  std::string_view rest = std::string_view(url).substr(start);
  std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.starts_with(':')) return fail(bad(key, "no host"));
  if (url.find_first_of("?# \t") != std::string::npos)
    return fail(bad(key, "a base address has no query and no spaces"));
  return {};
}

}  // namespace

int listen_port(const std::string& listen) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return 0;
  auto n = text::parse_int64(std::string_view(listen).substr(colon + 1), false);
  return n && *n >= 1 && *n <= 65535 ? static_cast<int>(*n) : 0;
}

bool listens_to_network(const std::string& listen) {
  std::string host = listen.substr(0, listen.rfind(':'));
  return !(host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1");
}

Outcome check(const Config& c) {
  if (c.player != "auto" && c.player != "mpv" && c.player != "vlc")
    return fail(
        bad("player", fmt::format("{} is not one of auto, mpv, vlc", text::quote(c.player))));
  std::optional<ProxyUrl> proxy;
  if (!c.proxy.empty()) {
    auto p = parse_proxy_url(c.proxy);
    if (!p) return fail(bad("proxy", p.error().text()));
    proxy = *p;
  }
  if (c.peer_proxy && (!proxy || !proxy->socks()))
    return fail(bad("peer_proxy", "needs a socks5:// or socks5h:// proxy"));
  for (const Outcome& s : {check_site("rutor_url", c.rutor_url), check_site("nnm_url", c.nnm_url)})
    if (!s) return s;
  return {};
}

Limits Limits::of_machine() {
  Limits l;
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  l.ram_mb = pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page / (1 << 20) : 4096;
  l.cache_mb_max = std::max<int64_t>(l.cache_mb_min, l.ram_mb * 3 / 4);
  return l;
}

Outcome check_for_saving(const Config& c, const Limits& limits) {
  if (auto ok = check(c); !ok) return ok;
  if (listen_port(c.listen) == 0)
    return fail(
        bad("listen", fmt::format("{} has no port from 1 to 65535", text::quote(c.listen))));
  if (c.cache_mb < limits.cache_mb_min || c.cache_mb > limits.cache_mb_max)
    return fail(bad("cache_mb", fmt::format("{} is outside {}..{}", c.cache_mb, limits.cache_mb_min,
                                            limits.cache_mb_max)));
  if (c.upload_kib < 0 || c.upload_kib > limits.upload_kib_max)
    return fail(
        bad("upload_kib", fmt::format("{} is outside 0..{}", c.upload_kib, limits.upload_kib_max)));
  return {};
}

}  // namespace lanto::config

#include "server/cross_site.hpp"

namespace lanto {

namespace {

// The origin part ("scheme://host[:port]") of an absolute URL.
std::string_view origin_of(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

bool msx_host(std::string_view host) {
  constexpr std::string_view kMsx = "msx.benzac.de";
  return host == kMsx || (host.size() > kMsx.size() && host.ends_with(kMsx) &&
                          host[host.size() - kMsx.size() - 1] == '.');
}

// A player reading a stream: the media element's own request, which carries
// no Origin. Streams change nothing (a torrent is opened elsewhere).
bool player_read(const http::Request& req) {
  std::string_view dest = req.headers.get("Sec-Fetch-Dest");
  return req.path.starts_with("/stream/") &&
         (dest == "video" || dest == "audio" || dest == "track" || dest.empty());
}

}  // namespace

bool allowed_origin(std::string_view origin, std::string_view own_host) {
  if (origin == "null") return true;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!origin.starts_with(scheme)) continue;
    std::string_view host = origin.substr(scheme.size());
    if (!own_host.empty() && host == own_host) return true;
    if (host.find(':') != std::string_view::npos) host = host.substr(0, host.find(':'));
    return msx_host(host);
  }
  return false;
}

std::optional<std::string> cross_site_refusal(const http::Request& req) {
  std::string_view own = req.headers.get("Host");
  if (req.headers.has("Origin")) {
    std::string_view origin = req.headers.get("Origin");
    if (allowed_origin(origin, own)) return std::nullopt;
    return "a request from another site (" + std::string(origin) + ")";
  }
  if (req.headers.get("Sec-Fetch-Site") != "cross-site") return std::nullopt;
  if (player_read(req)) return std::nullopt;
  std::string_view from = origin_of(req.headers.get("Referer"));
  if (!from.empty() && allowed_origin(from, own)) return std::nullopt;
  return std::string("a request from another site");
}

std::optional<std::string> cors_origin(const http::Request& req) {
  std::string_view origin = req.headers.get("Origin");
  if (origin.empty() || !allowed_origin(origin, req.headers.get("Host"))) return std::nullopt;
  return std::string(origin);
}

}  // namespace lanto

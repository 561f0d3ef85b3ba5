#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "base/log.hpp"
#include "server/cross_site.hpp"
#include "server/ip_ranges.hpp"
#include "server/server.hpp"

namespace lanto {

namespace {

namespace ip = boost::asio::ip;

// Loopback, private or link-local.
bool home_network_v4(const ip::address_v4& a) {
  uint32_t v = a.to_uint();
  return private_v4(a) || (v >> 24) == 127 || (v >> 16) == 0xA9FE;  // 127/8, 169.254/16
}

bool home_network(std::string_view peer) {
  boost::system::error_code ec;
  ip::address a = ip::make_address(std::string(peer), ec);
  if (ec) return false;
  if (auto v4 = as_v4(a)) return home_network_v4(*v4);
  ip::address_v6 v6 = a.to_v6();
  auto b = v6.to_bytes();
  return v6.is_loopback() || (b[0] & 0xFE) == 0xFC ||  // fc00::/7
         (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);      // fe80::/10
}

void forbidden(http::Response& res) {
  http::error(res, Kind::forbidden, "forbidden");
}

}  // namespace

bool loopback(const std::string& ip) {
  boost::system::error_code ec;
  auto a = ip::make_address(ip, ec);
  if (!ec && a.is_v6() && a.to_v6().is_v4_mapped())  // a dual-stack listener's "::ffff:127.0.0.1"
    return ip::make_address_v4(ip::v4_mapped, a.to_v6()).is_loopback();
  return !ec && a.is_loopback();
}

bool own_machine(const http::Request& req, http::Response& res) {
  if (loopback(req.peer_ip) && !req.headers.get("X-Lanto").empty()) return true;
  forbidden(res);
  return false;
}

std::string host_only(std::string_view hp) {
  auto strip = [](std::string_view s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    return std::string(s);
  };
  if (!hp.empty() && hp.front() == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 >= hp.size() || hp[close + 1] != ':')
      return strip(hp);
    if (hp.find(':', close + 2) != std::string_view::npos) return strip(hp);
    return std::string(hp.substr(1, close - 1));
  }
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos || hp.find(':') != colon)
    return strip(hp);  // no port, or bare IPv6
  return std::string(hp.substr(0, colon));
}

std::optional<std::string> strict_host(std::string_view hp) {
  std::string_view host = hp, port;
  if (hp.starts_with('[')) {
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = hp.substr(1, close - 1);
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
    boost::system::error_code ec;
    auto a = ip::make_address_v6(std::string(host), ec);
    if (ec || host.find('%') != std::string_view::npos) return std::nullopt;
  } else {
    size_t colon = hp.find(':');
    if (colon != std::string_view::npos) {
      host = hp.substr(0, colon);
      port = hp.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    boost::system::error_code ec;
    if (host != "localhost") {
      ip::make_address_v4(std::string(host), ec);
      if (ec) return std::nullopt;
    }
  }
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (!port.empty() && std::stoi(std::string(port)) > 65535) return std::nullopt;
  return std::string(host);
}

void access_rule(http::Request& req, http::Response& res, const http::Handler& next) {
  if (!home_network(req.peer_ip)) return forbidden(res);

  // Exactly an IP literal or localhost, with a port or none: any other Host
  // (a name a rebinding DNS points here, "127.0.0.1:9200@evil.example")
  // would also end up in the links the pages write.
  if (!strict_host(req.headers.get("Host"))) return forbidden(res);

  bool msx = req.path.starts_with("/msx/");
  bool safe = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
  if (!safe && !msx && req.headers.get("X-Lanto").empty()) return forbidden(res);
  if (auto why = cross_site_refusal(req)) {
    log::info("refused", {{"peer", req.peer_ip}, {"path", req.path}, {"why", *why}});
    return http::error(res, Kind::forbidden, "a request from another site is refused");
  }

  bool shared = msx || req.path.starts_with("/img/");
  auto origin = shared ? cors_origin(req) : std::nullopt;
  if (shared && req.method == "OPTIONS") {
    if (origin) {
      res.headers.set("Access-Control-Allow-Origin", *origin);
      res.headers.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.headers.set("Access-Control-Allow-Headers", "Origin, Content-Type, Accept");
      res.headers.set("Access-Control-Allow-Private-Network", "true");
    }
    res.headers.set("Vary", "Origin");
    res.status = 204;
    return;
  }
  next(req, res);
  // Only the TV's app and this service's own pages may read the answers
  // across origins: the continue list is the viewer's own.
  if (shared) {
    res.headers.remove("Access-Control-Allow-Origin");
    if (origin) res.headers.set("Access-Control-Allow-Origin", *origin);
    res.headers.set("Vary", "Origin");
  }
}

}  // namespace lanto

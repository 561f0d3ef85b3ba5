#include <boost/asio/ip/address.hpp>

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

bool ip_literal(const std::string& h) {
  boost::system::error_code ec;
  ip::make_address(h, ec);
  return !ec && h.find('%') == std::string::npos;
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

void access_rule(http::Request& req, http::Response& res, const http::Handler& next) {
  if (!home_network(req.peer_ip)) return forbidden(res);

  std::string host = host_only(req.headers.get("Host"));
  if (host != "localhost" && !ip_literal(host)) return forbidden(res);

  bool msx = req.path.starts_with("/msx/");
  bool safe = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
  if (!safe && !msx && req.headers.get("X-Lanto").empty()) return forbidden(res);

  if (msx || req.path.starts_with("/img/")) {
    res.headers.set("Access-Control-Allow-Origin", "*");
    if (req.method == "OPTIONS") {
      res.headers.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.headers.set("Access-Control-Allow-Headers", "*");
      res.headers.set("Access-Control-Allow-Private-Network", "true");
      res.status = 204;
      return;
    }
  }
  next(req, res);
}

}  // namespace lanto

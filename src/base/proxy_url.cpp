#include "base/proxy_url.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace lanto {

namespace {

int default_port(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 1080;
}

// A malformed escape stays as it is typed: the proxy will refuse it.
std::string decoded(std::string_view s) {
  return text::percent_decode(s, false).value_or(std::string(s));
}

// Unreserved characters stay; everything else is %XX (user and password).
std::string percent_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string host_text(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

Outcome parse_host_port(std::string_view hp, ProxyUrl& p) {
  std::string_view port;
  if (hp.starts_with('[')) {
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 address without its \"]\"");
    p.host = std::string(hp.substr(1, close - 1));
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return fail("text after the address");
      port = rest.substr(1);
    }
  } else {
    size_t colon = hp.rfind(':');
    p.host = std::string(hp.substr(0, colon));
    if (colon != std::string_view::npos) port = hp.substr(colon + 1);
  }
  if (p.host.empty()) return fail("no host");
  if (p.host.find_first_of(" \t/?#@") != std::string::npos)
    return fail(fmt::format("host {} is not a host name", text::quote(p.host)));
  p.port = default_port(p.scheme);
  if (port.empty()) return {};
  // The port's text is never repeated: a URL whose host was forgotten
  // ("socks5://user:secret") reads its password as the port.
  auto n = text::parse_int64(port, false);
  if (!n || *n < 1) return fail("the port is not a number from 1 to 65535");
  if (*n > 65535) return fail("the port is above 65535");
  p.port = static_cast<int>(*n);
  return {};
}

}  // namespace

std::string ProxyUrl::address() const {
  return fmt::format("{}:{}", host_text(host), port);
}

std::string ProxyUrl::redacted() const {
  std::string who = user.empty() ? "" : percent_encode(user) + "@";
  return fmt::format("{}://{}{}", scheme, who, address());
}

std::string ProxyUrl::full() const {
  std::string who;
  if (!user.empty() || !password.empty()) {
    who = percent_encode(user);
    if (!password.empty()) who += ":" + percent_encode(password);
    who += "@";
  }
  return fmt::format("{}://{}{}", scheme, who, address());
}

Result<ProxyUrl> parse_proxy_url(const std::string& url) {
  ProxyUrl p;
  size_t sep = url.find("://");
  if (sep == std::string::npos)
    return fail("not a URL: it needs a scheme and \"://\"", Kind::invalid);
  p.scheme = text::to_lower_ascii(url.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https" && p.scheme != "socks5" && p.scheme != "socks5h")
    return fail(
        fmt::format("scheme {} is not one of http, https, socks5, socks5h", text::quote(p.scheme)),
        Kind::invalid);
  std::string_view rest = std::string_view(url).substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    if (tail != "/") return fail("a proxy URL has no path", Kind::invalid);
    rest = rest.substr(0, end);
  }
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view cred = rest.substr(0, at);
    size_t colon = cred.find(':');
    p.user = decoded(cred.substr(0, colon));
    if (colon != std::string_view::npos) p.password = decoded(cred.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  if (auto hp = parse_host_port(rest, p); !hp) return fail(hp.error().text(), Kind::invalid);
  return p;
}

std::string redact_proxy(const std::string& url) {
  if (url.empty()) return url;
  if (auto p = parse_proxy_url(url)) return p->redacted();
  size_t sep = url.find("://");
  if (sep == std::string::npos) return url;
  size_t at = url.rfind('@');
  if (at != std::string::npos && at > sep) return url.substr(0, sep + 3) + url.substr(at + 1);
  // No "@": what follows a ":" may be a password typed without its host.
  size_t colon = url.find(':', sep + 3);
  return colon == std::string::npos ? url : url.substr(0, colon);
}

}  // namespace lanto

// A proxy given as a URL ("socks5h://user:secret@host:1080"): its parts, and
// the form that may be shown or logged (never the password).
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto {

struct ProxyUrl {
  std::string scheme;  // "http", "https", "socks5" or "socks5h"
  std::string user;    // decoded; empty when none
  std::string password;
  std::string host;  // an IPv6 literal without its brackets
  int port = 0;      // the scheme's default when the URL names none

  bool socks() const { return scheme.starts_with("socks5"); }
  // Whether host names are resolved by the proxy rather than here.
  bool remote_dns() const { return scheme == "socks5h"; }
  // "scheme://user@host:port": what logs, answers and screens may carry.
  std::string redacted() const;
  // "host:port" alone.
  std::string address() const;
  // The whole URL again, user and password escaped (what libcurl takes).
  std::string full() const;
};

// Reads a proxy URL; errors name the reason ("scheme \"ftp\" is not one of
// http, https, socks5, socks5h", "no host", "port 70000 is above 65535").
Result<ProxyUrl> parse_proxy_url(const std::string& url);

// The same URL with its password removed; text that does not parse comes back
// with everything between "://" and the last "@" removed.
std::string redact_proxy(const std::string& url);

}  // namespace lanto

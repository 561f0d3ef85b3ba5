// Requests made on behalf of another web site. A page on any site, open in a
// browser of the home, can point an <img> or a fetch() at this service:
// those requests must neither act (open a torrent, store a choice or
// progress, search) nor read what the viewer watches. The TV's Media
// Station X app is itself a web page on another origin, and is let in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace lanto {

// Whether an origin ("scheme://host[:port]") is one the service answers
// across sites: its own (as the request's Host names it), or Media Station
// X's documented ones (http and https msx.benzac.de and its subdomains),
// or "null" (the TV stores' packaged apps send no origin of their own).
bool allowed_origin(std::string_view origin, std::string_view own_host);

// Why a request from another site is refused, or nothing when it may go on.
// A request with a foreign Origin is refused; one without an Origin that the
// browser marks cross-site (Sec-Fetch-Site) is refused unless it is a
// player's read of a stream, or its Referer is an allowed origin. Requests
// without either header (players, curl, older TVs) go on.
std::optional<std::string> cross_site_refusal(const http::Request& req);

// The Access-Control-Allow-Origin an answer may carry: the request's Origin
// when it is allowed, else nothing.
std::optional<std::string> cors_origin(const http::Request& req);

}  // namespace lanto

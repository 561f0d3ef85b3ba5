// Outbound HTTP through libcurl: per-request time-out, cancellation through the
// caller's Context (the transfer ends as soon as the context does), through
// the process's proxy when one is set. A proxy that cannot be reached fails
// with Kind::unavailable and "proxy <host:port>: <cause>".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto::httpc {

struct Response;

// Takes the body as it arrives instead of keeping it; head holds the status
// and the header fields. It is called once with an empty chunk when the final
// head is complete, then with each piece of the body. Returning false stops
// the transfer (fetch then fails, and the receiver knows why).
using BodySink = std::function<bool(const Response& head, std::string_view chunk)>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{0};  // whole transfer; 0: none
  size_t max_body = SIZE_MAX;            // the transfer stops once more arrived
  bool follow_redirects = true;
  bool decode_gzip = false;  // ask for and decode gzip/deflate transparently
  BodySink sink;             // set: the body goes here, not into Response::body
  // Set: this proxy URL ("" for none) instead of the one set_proxy() gave.
  std::optional<std::string> proxy;
};

struct Response {
  long status = 0;
  std::string status_line;  // "503 Service Unavailable", as the server wrote it
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool truncated = false;  // stopped at max_body

  std::string header(std::string_view name) const;
};

// The proxy of every request that names none: empty, or a URL that
// parse_proxy_url() takes. Loopback addresses are always reached directly.
void set_proxy(const std::string& url);
std::string proxy();

// Errors read like `Get "http://host/x": <cause>`, the cause being a context
// error (still testable by kind) or curl's description.
Result<Response> fetch(const Context& ctx, const Request& req);

}  // namespace lanto::httpc

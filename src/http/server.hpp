// The HTTP/1.1 server: one thread per connection and no descriptor but its
// socket, keep-alive, deadlines for the request header (and the wait for the
// next one) and its body, and caps on connections overall and per address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "http/message.hpp"

namespace lanto::http {

struct Limits {
  // Request line and header fields. Below 64 KiB: Beast's parser throws on a
  // single field that long instead of answering.
  size_t header_bytes = size_t{32} << 10;
  size_t body_bytes = 1 << 20;
  // A larger bound for the requests `large_body_allowed` lets carry files,
  // asked once the header is in: the peer's address, the path, and a look-up
  // of header fields. The body is not read before it says yes.
  using HeaderLookup = std::function<std::string_view(std::string_view name)>;
  std::function<bool(std::string_view peer_ip, std::string_view path, const HeaderLookup& header)>
      large_body_allowed;
  size_t large_body_bytes = 0;
  std::chrono::milliseconds read_header{10'000};  // also the idle wait between requests
  std::chrono::milliseconds read_body{30'000};
  // How long a worker waits for a client's next request before the
  // connection goes back to the event loop to wait without a thread.
  std::chrono::milliseconds linger{5};
  // Connections held at once, in all and from one address of another host
  // (this machine's own share the cap in all): past either, a new
  // connection is answered 503 and closed.
  // (The first is lowered to what the process's descriptors allow, once
  // their soft limit is raised to the hard one.)
  size_t max_connections = 4096;
  size_t max_per_address = 64;
};

class Server {
 public:
  explicit Server(Handler handler, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds "host:port" (empty host: every address). Errors read like
  // "listen tcp 0.0.0.0:9200: bind: address already in use".
  Outcome listen(const std::string& addr);
  // The bound port (useful after listening on port 0).
  uint16_t port() const;
  // Accepts until stop(); returns an error only when accepting fails.
  Outcome serve();
  // Stops accepting, cuts every connection and waits for their threads.
  void stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lanto::http

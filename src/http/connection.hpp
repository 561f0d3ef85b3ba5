#pragma once

#include <boost/beast/core/flat_buffer.hpp>

#include "http/disconnect_watch.hpp"
#include "http/message.hpp"
#include "http/server.hpp"

namespace lanto::http {

// The client's address as requests carry it.
struct Peer {
  std::string ip;  // IPv4 clients of a dual-stack socket as IPv4
  uint16_t port = 0;
};

// Why serve_ready returned: the client paused (the connection waits for its
// next request elsewhere), or the connection is to end.
enum class Lull { idle, closed };

// Serves the requests of a connection that is readable now, one after another
// while the client sends them without a pause (within `limits.linger`), on a
// blocking or non-blocking socket. `buf` holds what was read past a request,
// for the next one.
Lull serve_ready(int fd, const Peer& peer, const Handler& handler, const Limits& limits,
                 DisconnectWatch::Connection& watch, boost::beast::flat_buffer& buf);

// Serves requests on a connected socket until the client or the
// server ends the connection. The descriptor is the connection's only one,
// and stays open: the caller closes it. A hang-up seen by `watch` ends the
// request being handled.
void serve_connection(int fd, const Peer& peer, const Handler& handler, const Limits& limits,
                      DisconnectWatch& watch);

// The response head as sent on the wire (status line and header fields).
std::string response_head(const Response& res, bool head_only, bool keep_alive,
                          std::optional<uint64_t>* length_out);

}  // namespace lanto::http

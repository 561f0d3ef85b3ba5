#pragma once

#include "http/disconnect_watch.hpp"
#include "http/message.hpp"
#include "http/server.hpp"

namespace lanto::http {

// The client's address as requests carry it.
struct Peer {
  std::string ip;  // IPv4 clients of a dual-stack socket as IPv4
  uint16_t port = 0;
};

// Serves requests on a connected (blocking) socket until the client or the
// server ends the connection. The descriptor is the connection's only one,
// and stays open: the caller closes it. A hang-up seen by `watch` ends the
// request being handled.
void serve_connection(int fd, const Peer& peer, const Handler& handler, const Limits& limits,
                      DisconnectWatch& watch);

// The response head as sent on the wire (status line and header fields).
std::string response_head(const Response& res, bool head_only, bool keep_alive,
                          std::optional<uint64_t>* length_out);

}  // namespace lanto::http

#pragma once

#include "http/disconnect_watch.hpp"
#include "http/message.hpp"
#include "http/server.hpp"

namespace lanto::http {

// Serves requests on a connected socket until the client or the server ends the
// connection. The descriptor stays open: the caller closes it. A hang-up seen
// by `watch` ends the request being handled.
void serve_connection(int fd, const Handler& handler, const Limits& limits, DisconnectWatch& watch);

// The response head as sent on the wire (status line and header fields).
std::string response_head(const Response& res, bool head_only, bool keep_alive,
                          std::optional<uint64_t>* length_out);

}  // namespace lanto::http

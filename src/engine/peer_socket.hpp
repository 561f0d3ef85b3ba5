// Socket options for connections the torrent library opened itself.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace lanto::engine {

// Turns Nagle's algorithm off on this process's TCP socket connected to
// `remote`; returns how many sockets were changed. The library leaves it on:
// a request written while an earlier one is unacknowledged then waits for
// the peer's delayed acknowledgement (40 ms on Linux), which is what a seek
// would wait for when the peer has nothing else to send.
int disable_nagle_to(const boost::asio::ip::tcp::endpoint& remote);

}  // namespace lanto::engine

// Socket options for connections the torrent library opened itself.
#pragma once

#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace lanto::engine {

// Turn Nagle's algorithm off on this process's TCP sockets, which the library
// leaves on: a request written while an earlier one is unacknowledged then
// waits for the peer's delayed acknowledgement (40 ms on Linux), which is what
// a seek waits for whenever the peer has nothing else to send. Each returns
// how many sockets it changed.

// The connected socket whose peer is `remote` (an outgoing connection).
int disable_nagle_to(const boost::asio::ip::tcp::endpoint& remote);
// The listening socket bound to `local`: the connections it accepts inherit
// the option.
int disable_nagle_on_listener(const boost::asio::ip::tcp::endpoint& local);

// The connected TCP sockets of this process, by descriptor.
std::vector<int> connected_sockets();

}  // namespace lanto::engine

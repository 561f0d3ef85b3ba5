// Acknowledges at once what arrives on the torrent library's connections.
//
// Peers built on libtorrent keep Nagle's algorithm on and often send a
// block's 13-byte header alone: the rest waits until that header is
// acknowledged. Our side delays acknowledgements by 40 ms when it has nothing
// to send back, so whenever few requests are outstanding (the start of a
// stream, every seek) each block costs 40 ms. Setting TCP_QUICKACK on a socket
// sends the pending acknowledgement now; this watches the sockets with its
// own epoll set and does so on every arrival.
#pragma once

#include <thread>

namespace lanto::engine {

class QuickAcker {
 public:
  QuickAcker();
  ~QuickAcker();
  QuickAcker(const QuickAcker&) = delete;
  QuickAcker& operator=(const QuickAcker&) = delete;

  // Starts watching every connected TCP socket of this process not watched
  // yet; returns how many were added. A socket leaves the set by itself
  // when it is closed.
  int watch_connected();

 private:
  void loop();

  int ep_ = -1;    // epoll set of the watched sockets
  int wake_ = -1;  // eventfd that ends the loop
  std::thread thread_;
};

}  // namespace lanto::engine

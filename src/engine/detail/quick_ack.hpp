// Acknowledges at once what arrives on the torrent library's connections.
//
// Peers built on libtorrent keep Nagle's algorithm on and often send a
// block's 13-byte header alone: the rest waits until that header is
// acknowledged. Our side delays acknowledgements by 40 ms when it has nothing
// to send back, so whenever few requests are outstanding (the start of a
// stream, every seek) each block costs 40 ms. Setting TCP_QUICKACK on a socket
// sends the pending acknowledgement now; QuickAcker does so on every arrival,
// from its own thread and epoll set, while hurry() asks it to (a seek or a
// stream's start): a steady stream keeps enough requests outstanding not to
// need it, and acknowledging all its data at once would only cost time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <libtorrent/extensions.hpp>

namespace lanto::engine {

class QuickAcker {
 public:
  QuickAcker();
  ~QuickAcker();
  QuickAcker(const QuickAcker&) = delete;
  QuickAcker& operator=(const QuickAcker&) = delete;

  // Starts watching the connected TCP socket `fd` (the caller keeps owning
  // it: a duplicate is watched). Returns a token for forget(), or 0 when the
  // socket cannot be watched.
  uint64_t watch(int fd);
  // Stops watching; call before the socket is closed, or the duplicate keeps
  // the connection open until then.
  void forget(uint64_t token);
  // Acknowledges every arrival on the watched sockets at once for `d` from now.
  void hurry(std::chrono::steady_clock::duration d);

  // The library extension that hands every peer connection's socket over:
  // Nagle's algorithm off on it, and watch() until it disconnects.
  std::shared_ptr<lt::plugin> plugin();

 private:
  void loop();
  void arm_locked(bool on);  // which events the watched duplicates report

  int ep_ = -1;    // epoll set of the watched duplicates
  int wake_ = -1;  // eventfd that ends the loop
  std::mutex mu_;
  std::map<uint64_t, int> dups_;  // token → duplicate descriptor
  uint64_t next_ = 1;
  bool hurrying_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point until_{};
  std::thread thread_;
};

}  // namespace lanto::engine

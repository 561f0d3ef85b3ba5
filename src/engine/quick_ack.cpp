#include "engine/quick_ack.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/peer_socket.hpp"

namespace lanto::engine {

QuickAcker::QuickAcker() {
  ep_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ep_ < 0 || wake_ < 0) return;  // without it acknowledgements only come later
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  if (epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev) != 0) return;
  thread_ = std::thread([this] { loop(); });
}

QuickAcker::~QuickAcker() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) close(wake_);
  if (ep_ >= 0) close(ep_);
}

int QuickAcker::watch_connected() {
  if (!thread_.joinable()) return 0;
  int added = 0;
  for (int fd : connected_sockets()) {
    epoll_event ev{};
    // Edge-triggered: one wake per arrival, whoever reads the bytes.
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) == 0) ++added;
  }
  return added;
}

void QuickAcker::loop() {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(ep_, events, 64, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) return;
      // A closed socket has left the set; a number reused meanwhile by
      // another socket only acknowledges sooner.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
  }
}

}  // namespace lanto::engine

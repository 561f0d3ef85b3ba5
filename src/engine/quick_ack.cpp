/*
 * Keeps duplicates of peer sockets in an epoll set and, during a hurry, has its own thread set
 * TCP_QUICKACK on a socket when data arrives. The peer hooks register a socket once it is
 * connected and drop it on disconnection; hurry() starts or extends the period, and the loop ends
 * it when the time is up. One mutex guards the descriptors, the deadline and the flags, and an
 * eventfd wakes the loop for a new hurry or for the end.
 */
#include "engine/detail/quick_ack.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>

#include "engine/detail/peer_hooks.hpp"

namespace lanto::engine {

QuickAcker::QuickAcker() {
  ep_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ep_ < 0 || wake_ < 0) return;  // without it acknowledgements only come later
  epoll_event ev{};
  ev.events = EPOLLIN;
  // Zero stands for the eventfd in the loop, and for "not watched" in watch() and the hooks.
  ev.data.u64 = 0;
  if (epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev) != 0) return;
  thread_ = std::thread([this] { loop(); });
}

QuickAcker::~QuickAcker() {
  if (thread_.joinable()) {
    {
      std::lock_guard g(mu_);
      stopping_ = true;
    }
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  for (auto& [token, fd] : dups_) close(fd);
  if (wake_ >= 0) close(wake_);
  if (ep_ >= 0) close(ep_);
}

uint64_t QuickAcker::watch(int fd) {
  if (!thread_.joinable()) return 0;
  // With a duplicate of its own, the set never refers to a number the library has closed and the
  // system reused; in return the kernel's socket stays open until forget() closes the duplicate.
  int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return 0;
  std::lock_guard g(mu_);
  uint64_t token = next_++;
  epoll_event ev{};
  ev.events = hurrying_ ? EPOLLIN | EPOLLET : EPOLLET;
  ev.data.u64 = token;
  if (epoll_ctl(ep_, EPOLL_CTL_ADD, dup, &ev) != 0) {
    close(dup);
    return 0;
  }
  dups_[token] = dup;
  return token;
}

void QuickAcker::forget(uint64_t token) {
  std::lock_guard g(mu_);
  auto it = dups_.find(token);
  if (it == dups_.end()) return;
  // Closing alone would not take the entry out of the set while the library's descriptor still
  // refers to the same socket.
  epoll_ctl(ep_, EPOLL_CTL_DEL, it->second, nullptr);
  close(it->second);
  dups_.erase(it);
}

void QuickAcker::hurry(std::chrono::steady_clock::duration d) {
  if (!thread_.joinable()) return;
  std::lock_guard g(mu_);
  until_ = std::max(until_, std::chrono::steady_clock::now() + d);
  // A running hurry needs no wake-up: the loop wakes at the old deadline, finds the later one and
  // waits on.
  if (hurrying_) return;
  arm_locked(true);
  uint64_t one = 1;  // the loop learns when to stop hurrying
  (void)!write(wake_, &one, sizeof one);
}

void QuickAcker::arm_locked(bool on) {
  hurrying_ = on;
  for (auto& [token, fd] : dups_) {
    epoll_event ev{};
    // Edge-triggered: one wake per arrival, whoever reads the bytes.
    ev.events = on ? EPOLLIN | EPOLLET : EPOLLET;
    ev.data.u64 = token;
    epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
  }
}

void QuickAcker::loop() {
  epoll_event events[64];
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard g(mu_);
      if (hurrying_) {
        auto left = until_ - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
          arm_locked(false);
        } else {
          // Rounded up: 0.4 ms cut to 0 would make the loop spin until the deadline.
          timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
      }
    }
    int n = epoll_wait(ep_, events, 64, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    std::lock_guard g(mu_);  // a forgotten token's descriptor is closed under it
    for (int i = 0; i < n; ++i) {
      uint64_t token = events[i].data.u64;
      if (token == 0) {
        uint64_t count = 0;
        (void)!read(wake_, &count, sizeof count);
        if (stopping_) return;
        continue;
      }
      auto it = dups_.find(token);
      if (it == dups_.end() || !hurrying_) continue;
      int one = 1;
      // The kernel may fall back to delayed acknowledgements by itself, so the option is set again
      // on each wake.
      setsockopt(it->second, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
  }
}

namespace {

// Runs on the library's network thread, which owns the sockets.
struct PeerHook final : lt::peer_plugin {
  PeerHook(QuickAcker& a, lt::peer_connection_handle pc) : acker(a), handle(std::move(pc)) {}
  ~PeerHook() override { acker.forget(token); }

  void take() {
    auto pc = handle.native_handle();
    // A second watch would overwrite the first token, and its duplicate could then no longer be
    // forgotten.
    if (!pc || token) return;
    auto* tcp = boost::get<lt::tcp::socket>(&pc->get_socket());
    if (!tcp || !tcp->is_open()) return;  // uTP, proxies and the like: nothing to do
    lt::error_code ec;
    // Our requests go out as written, not after the peer's acknowledgement.
    tcp->set_option(lt::tcp::no_delay(true), ec);
    token = acker.watch(tcp->native_handle());
  }
  void on_connected() override { take(); }
  void on_disconnect(lt::error_code const&) override {
    acker.forget(token);
    token = 0;
  }

  QuickAcker& acker;
  lt::peer_connection_handle handle;
  uint64_t token = 0;
};

}  // namespace

std::shared_ptr<lt::plugin> QuickAcker::plugin() {
  // The maker and its hooks hold plain references to this object, so it must outlive them all.
  return per_peer_extension([this](lt::peer_connection_handle const& pc) {
    auto hook = std::make_shared<PeerHook>(*this, pc);
    if (!pc.is_outgoing()) hook->take();  // accepted: connected already, no on_connected
    return hook;
  });
}

}  // namespace lanto::engine

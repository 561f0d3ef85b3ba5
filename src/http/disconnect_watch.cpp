#include "http/disconnect_watch.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace lanto::http {

struct DisconnectWatch::Impl {
  int ep = -1;
  int wake = -1;  // an eventfd under the reserved id 0: the thread's end
  std::atomic<bool> stopping{false};
  std::mutex mu;
  uint64_t next_id = 1;
  struct Entry {
    int fd;
    bool hung_up = false;
    std::optional<Context> ctx;  // the request being handled, if any
  };
  std::unordered_map<uint64_t, Entry> entries;
  std::jthread thread;
};

DisconnectWatch::DisconnectWatch() : impl_(std::make_unique<Impl>()) {
  impl_->ep = ::epoll_create1(EPOLL_CLOEXEC);
  impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  ::epoll_ctl(impl_->ep, EPOLL_CTL_ADD, impl_->wake, &ev);
  impl_->thread = std::jthread([this] { loop(); });
}

DisconnectWatch::~DisconnectWatch() {
  impl_->stopping = true;
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
  impl_->thread.join();
  ::close(impl_->wake);
  ::close(impl_->ep);
}

DisconnectWatch::Connection DisconnectWatch::attach(int fd) {
  std::lock_guard g(impl_->mu);
  uint64_t id = impl_->next_id++;
  impl_->entries.emplace(id, Impl::Entry{.fd = fd});
  epoll_event ev{};
  ev.events = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
  ev.data.u64 = id;
  if (::epoll_ctl(impl_->ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
    // Unwatchable: requests then run to their end, as without a watch.
    impl_->entries.erase(id);
    return Connection(this, 0);
  }
  return Connection(this, id);
}

void DisconnectWatch::detach(uint64_t id) {
  std::lock_guard g(impl_->mu);
  auto it = impl_->entries.find(id);
  if (it == impl_->entries.end()) return;
  // Removed before the caller closes the descriptor: its number may be
  // reused at once by another connection.
  if (!it->second.hung_up) ::epoll_ctl(impl_->ep, EPOLL_CTL_DEL, it->second.fd, nullptr);
  impl_->entries.erase(it);
}

void DisconnectWatch::Connection::begin(Context ctx) {
  if (!id_) return;
  auto& impl = *watch_->impl_;
  std::unique_lock g(impl.mu);
  auto it = impl.entries.find(id_);
  if (it == impl.entries.end()) return;
  if (it->second.hung_up) {
    g.unlock();
    ctx.cancel();
    return;
  }
  it->second.ctx = std::move(ctx);
}

void DisconnectWatch::Connection::end() {
  if (!id_) return;
  auto& impl = *watch_->impl_;
  std::lock_guard g(impl.mu);
  auto it = impl.entries.find(id_);
  if (it != impl.entries.end()) it->second.ctx.reset();
}

DisconnectWatch::Connection::~Connection() {
  if (id_) watch_->detach(id_);
}

void DisconnectWatch::loop() {
  epoll_event evs[64];
  while (!impl_->stopping) {
    int n = ::epoll_wait(impl_->ep, evs, 64, -1);
    for (int i = 0; i < n; ++i) {
      // A copy: epoll_event is packed, and a reference into it is misaligned.
      const uint64_t id = evs[i].data.u64;
      if (id == 0) continue;  // the wake-up: the loop's test ends it
      std::optional<Context> ctx;
      {
        std::lock_guard g(impl_->mu);
        auto it = impl_->entries.find(id);
        if (it == impl_->entries.end() || it->second.hung_up) continue;
        // Level-triggered: a hung-up descriptor stays ready, so it leaves
        // the set at once.
        ::epoll_ctl(impl_->ep, EPOLL_CTL_DEL, it->second.fd, nullptr);
        it->second.hung_up = true;
        ctx = std::move(it->second.ctx);
        it->second.ctx.reset();
      }
      if (ctx) ctx->cancel();
    }
  }
}

}  // namespace lanto::http

#include "http/disconnect_watch.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace lanto::http {

struct DisconnectWatch::Impl {
  int ep = -1;
  std::mutex mu;
  uint64_t next_id = 1;
  struct Entry {
    int fd;
    bool hung_up = false;
    std::optional<Context> ctx;  // the request being handled, if any
  };
  std::unordered_map<uint64_t, Entry> entries;
};

DisconnectWatch& DisconnectWatch::get() {
  // Leaked on purpose: connections may outlive static destruction.
  static DisconnectWatch* w = new DisconnectWatch();
  return *w;
}

DisconnectWatch::DisconnectWatch() : impl_(new Impl) {
  impl_->ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::thread([this] { loop(); }).detach();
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
    return Connection(0);
  }
  return Connection(id);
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
  auto& impl = *DisconnectWatch::get().impl_;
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
  auto& impl = *DisconnectWatch::get().impl_;
  std::lock_guard g(impl.mu);
  auto it = impl.entries.find(id_);
  if (it != impl.entries.end()) it->second.ctx.reset();
}

DisconnectWatch::Connection::~Connection() {
  if (id_) DisconnectWatch::get().detach(id_);
}

void DisconnectWatch::loop() {
  epoll_event evs[64];
  for (;;) {
    int n = ::epoll_wait(impl_->ep, evs, 64, -1);
    for (int i = 0; i < n; ++i) {
      std::optional<Context> ctx;
      {
        std::lock_guard g(impl_->mu);
        auto it = impl_->entries.find(evs[i].data.u64);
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

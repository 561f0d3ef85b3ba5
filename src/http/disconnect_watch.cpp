#include "http/disconnect_watch.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

namespace lanto::http {

struct DisconnectWatch::Impl {
  int ep = -1;
  std::mutex mu;
  uint64_t next_id = 1;
  struct Entry {
    int fd;
    Context ctx;
  };
  std::map<uint64_t, Entry> entries;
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

DisconnectWatch::Guard DisconnectWatch::watch(int fd, Context ctx) {
  std::lock_guard g(impl_->mu);
  uint64_t id = impl_->next_id++;
  impl_->entries.emplace(id, Impl::Entry{fd, std::move(ctx)});
  epoll_event ev{};
  ev.events = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
  ev.data.u64 = id;
  ::epoll_ctl(impl_->ep, EPOLL_CTL_ADD, fd, &ev);
  return Guard(id);
}

void DisconnectWatch::unwatch(uint64_t id) {
  std::lock_guard g(impl_->mu);
  auto it = impl_->entries.find(id);
  if (it == impl_->entries.end()) return;
  ::epoll_ctl(impl_->ep, EPOLL_CTL_DEL, it->second.fd, nullptr);
  impl_->entries.erase(it);
}

DisconnectWatch::Guard::~Guard() {
  if (id_) DisconnectWatch::get().unwatch(id_);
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
        if (it == impl_->entries.end()) continue;
        ::epoll_ctl(impl_->ep, EPOLL_CTL_DEL, it->second.fd, nullptr);
        ctx = it->second.ctx;
        impl_->entries.erase(it);
      }
      ctx->cancel();
    }
  }
}

}  // namespace lanto::http

// Ends a request's Context when its client goes away while the handler runs:
// one epoll thread watches every connection in the handling phase for a hang-up.
#pragma once

#include <cstdint>

#include "base/context.hpp"

namespace lanto::http {

class DisconnectWatch {
 public:
  static DisconnectWatch& get();

  // While the returned guard lives, a hang-up on fd cancels ctx.
  class Guard {
   public:
    Guard(Guard&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class DisconnectWatch;
    explicit Guard(uint64_t id) : id_(id) {}
    uint64_t id_;
  };
  [[nodiscard]] Guard watch(int fd, Context ctx);

 private:
  DisconnectWatch();
  void loop();
  void unwatch(uint64_t id);

  struct Impl;
  Impl* impl_;
};

}  // namespace lanto::http

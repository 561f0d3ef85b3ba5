// Ends a request's Context when its client goes away while the handler runs:
// one epoll thread watches every open connection for a hang-up.
#pragma once

#include <cstdint>

#include "base/context.hpp"

namespace lanto::http {

class DisconnectWatch {
 public:
  static DisconnectWatch& get();

  // One per connection, registered once for its whole life, so a request
  // costs no epoll call: begin() and end() only swap the Context that a
  // hang-up cancels. After a hang-up, begin() cancels at once.
  class Connection {
   public:
    Connection(Connection&& o) noexcept : id_(o.id_) { o.id_ = 0; }
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    void begin(Context ctx);
    void end();

   private:
    friend class DisconnectWatch;
    explicit Connection(uint64_t id) : id_(id) {}
    uint64_t id_;
  };
  [[nodiscard]] Connection attach(int fd);

 private:
  DisconnectWatch();
  void loop();
  void detach(uint64_t id);

  struct Impl;
  Impl* impl_;
};

}  // namespace lanto::http

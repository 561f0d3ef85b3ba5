// Ends a request's Context when its client goes away while the handler runs:
// one epoll thread per server watches every open connection for a hang-up.
#pragma once

#include <cstdint>
#include <memory>

#include "base/context.hpp"

namespace lanto::http {

class DisconnectWatch {
 public:
  DisconnectWatch();
  // Stops the watching thread and waits for it; every Connection is gone by
  // then (the server waits for its connections first).
  ~DisconnectWatch();
  DisconnectWatch(const DisconnectWatch&) = delete;

  // One per connection, registered once for its whole life, so a request
  // costs no epoll call: begin() and end() only swap the Context that a
  // hang-up cancels. After a hang-up, begin() cancels at once.
  class Connection {
   public:
    Connection(Connection&& o) noexcept : watch_(o.watch_), id_(o.id_) { o.id_ = 0; }
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    void begin(Context ctx);
    void end();

   private:
    friend class DisconnectWatch;
    Connection(DisconnectWatch* watch, uint64_t id) : watch_(watch), id_(id) {}
    DisconnectWatch* watch_;
    uint64_t id_;
  };
  [[nodiscard]] Connection attach(int fd);

 private:
  void loop();
  void detach(uint64_t id);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lanto::http

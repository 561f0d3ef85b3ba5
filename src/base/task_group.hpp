// Threads that may outlive the call that started them but never the owner:
// the owner's destructor waits for every one of them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lanto {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  ~TaskGroup() { wait(); }

  void spawn(std::function<void()> fn) {
    {
      std::lock_guard g(mu_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)]() mutable {
      fn();
      // The captures die while the owner still waits for this task: once the
      // count drops, the owner may return from wait() and be gone.
      fn = nullptr;
      std::lock_guard g(mu_);
      if (--running_ == 0) cv_.notify_all();  // under the lock: the waiter cannot leave before
    }).detach();
  }
  // Waits until no task runs.
  void wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace lanto

// Context: a cancellation token with an optional deadline, forming a tree.
// A child ends when its parent ends. Every blocking wait takes a Context and
// ends when it ends; waits use std::condition_variable_any with the context's
// stop_token so that a cancellation never slips between check and wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/error.hpp"

namespace lanto {

using Clock = std::chrono::steady_clock;

class Context {
 public:
  // A root that never ends by itself.
  static Context background();

  // A child that ends with this context or when cancel() is called on it.
  Context with_cancel() const;
  // A child that also ends at the deadline (the earlier of its own and the parent's).
  Context with_deadline(Clock::time_point at) const;
  Context with_timeout(Clock::duration d) const { return with_deadline(Clock::now() + d); }

  void cancel() const;
  bool done() const;
  // Why the context ended: canceled ("context canceled") or deadline
  // ("context deadline exceeded"); empty while it runs.
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;
  std::stop_token token() const;

  // Runs fn once when the context ends (at once, on this thread, if it has
  // already ended). The callback is unregistered when the returned handle dies.
  class Subscription;
  [[nodiscard]] Subscription on_done(std::function<void()> fn) const;

  // Waits on cv until pred holds (true) or the context ends (false).
  template <typename Lock, typename Pred>
  bool wait(std::condition_variable_any& cv, Lock& lock, Pred pred) const {
    return cv.wait(lock, token(), std::move(pred));
  }
  template <typename Lock, typename Pred>
  bool wait_until(std::condition_variable_any& cv, Lock& lock, Clock::time_point at,
                  Pred pred) const {
    return cv.wait_until(lock, token(), at, std::move(pred));
  }
  // Sleeps for d; false when the context ended first.
  bool sleep_for(Clock::duration d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

class Context::Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&&) = default;
  Subscription& operator=(Subscription&&) = default;

 private:
  friend class Context;
  using Cb = std::stop_callback<std::function<void()>>;
  std::unique_ptr<Cb> cb_;
};

// How many contexts wait in the deadline timer: one that reaches its deadline
// or is dropped leaves it at once.
size_t waiting_deadlines();

// The errors a context ends with.
Error canceled_error();
Error deadline_error();

}  // namespace lanto

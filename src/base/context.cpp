#include "base/context.hpp"

#include <atomic>
#include <map>
#include <thread>

namespace lanto {

namespace {
enum Reason : int { running = 0, canceled = 1, deadline_passed = 2 };
}

struct Context::State {
  std::stop_source src;
  std::atomic<int> reason{running};
  std::optional<Clock::time_point> deadline;
  // Keeps the parent alive and links its end to ours.
  std::shared_ptr<State> parent;
  std::unique_ptr<std::stop_callback<std::function<void()>>> parent_link;
  // Registration in the deadline timer, erased on destruction.
  bool timed = false;
  struct TimerEntry {
    std::weak_ptr<State> weak;
    State* raw;  // valid under the timer's lock until ~State has unregistered
  };
  std::multimap<Clock::time_point, TimerEntry>::iterator timer_it;

  void end(int why) {
    int expected = running;
    if (reason.compare_exchange_strong(expected, why)) src.request_stop();
  }
  ~State();
};

namespace {

// One thread ends every context whose deadline has come. Leaked on purpose:
// contexts may die during static destruction.
class DeadlineTimer {
 public:
  static DeadlineTimer& get() {
    static DeadlineTimer* t = new DeadlineTimer();
    return *t;
  }

  void add(const std::shared_ptr<Context::State>& s, Clock::time_point at) {
    std::lock_guard g(mu_);
    s->timer_it = entries_.emplace(at, Context::State::TimerEntry{s, s.get()});
    s->timed = true;
    cv_.notify_one();
  }

  size_t size() {
    std::lock_guard g(mu_);
    return entries_.size();
  }

  void remove(Context::State* s) {
    std::lock_guard g(mu_);
    if (s->timed) {
      entries_.erase(s->timer_it);
      s->timed = false;
    }
  }

 private:
  DeadlineTimer() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto first = entries_.begin();
      Clock::time_point due = first->first;  // a copy: the entry may go while we wait
      if (Clock::now() < due) {
        cv_.wait_until(lk, due);
        continue;
      }
      std::shared_ptr<Context::State> s = first->second.weak.lock();
      // Either way the entry goes: a dying state is still blocked in remove().
      first->second.raw->timed = false;
      entries_.erase(first);
      if (!s) continue;
      lk.unlock();
      s->end(deadline_passed);
      s.reset();
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Context::State::TimerEntry> entries_;
};

}  // namespace

size_t waiting_deadlines() {
  return DeadlineTimer::get().size();
}

Context::State::~State() {
  if (deadline) DeadlineTimer::get().remove(this);
}

Error canceled_error() {
  return Error("context canceled", Kind::canceled);
}
Error deadline_error() {
  return Error("context deadline exceeded", Kind::deadline);
}

Context Context::background() {
  return Context(std::make_shared<State>());
}

Context Context::with_cancel() const {
  auto child = std::make_shared<State>();
  child->deadline = s_->deadline;
  child->parent = s_;
  State* raw = child.get();
  State* parent = s_.get();
  child->parent_link = std::make_unique<std::stop_callback<std::function<void()>>>(
      s_->src.get_token(),
      std::function<void()>([raw, parent] { raw->end(parent->reason.load()); }));
  return Context(std::move(child));
}

Context Context::with_deadline(Clock::time_point at) const {
  Context c = with_cancel();
  if (auto parents = s_->deadline; parents && *parents <= at) return c;  // it ends first anyway
  c.s_->deadline = at;
  if (at <= Clock::now()) {
    c.s_->end(deadline_passed);
  } else {
    DeadlineTimer::get().add(c.s_, at);
  }
  return c;
}

void Context::cancel() const {
  s_->end(canceled);
}

bool Context::done() const {
  return s_->src.stop_requested();
}

std::optional<Error> Context::err() const {
  switch (s_->reason.load()) {
    case canceled:
      return canceled_error();
    case deadline_passed:
      return deadline_error();
    default:
      return std::nullopt;
  }
}

std::optional<Clock::time_point> Context::deadline() const {
  return s_->deadline;
}

std::stop_token Context::token() const {
  return s_->src.get_token();
}

Context::Subscription Context::on_done(std::function<void()> fn) const {
  Subscription sub;
  sub.cb_ = std::make_unique<Subscription::Cb>(s_->src.get_token(), std::move(fn));
  return sub;
}

bool Context::sleep_for(Clock::duration d) const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  auto at = Clock::now() + d;
  cv.wait_until(lk, token(), at, [] { return false; });
  return !done();
}

}  // namespace lanto

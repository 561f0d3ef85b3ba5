#include "http/worker_pool.hpp"

#include <thread>

namespace lanto::http {

namespace {
constexpr auto kIdleEnd = std::chrono::seconds(60);
// Idle workers kept for the next requests; a worker past these ends at once.
constexpr int kMostIdle = 8;
}  // namespace

void WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lk(mu_);
  jobs_.push_back(std::move(job));
  if (idle_ > static_cast<int>(jobs_.size()) - 1) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  lk.unlock();
  std::thread([this] { work(); }).detach();
}

void WorkerPool::work() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_ || idle_ >= kMostIdle) break;
      ++idle_;
      bool got = cv_.wait_for(lk, kIdleEnd, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!got || jobs_.empty()) break;  // idle for long, or stopping with nothing left
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    job();
    job = nullptr;  // its captures die before the pool may be gone
    lk.lock();
  }
  // Under the lock: wait() cannot return before this thread is done with us.
  if (--threads_ == 0) done_cv_.notify_all();
}

void WorkerPool::wait() {
  std::unique_lock lk(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
  stopping_ = false;
}

int WorkerPool::threads() const {
  std::lock_guard g(mu_);
  return threads_;
}

}  // namespace lanto::http

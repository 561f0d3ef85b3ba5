// Threads for the requests being served. A request's handler may wait long
// (a stream for torrent data, a tracker search), so it never runs on the
// event loop's threads: a worker takes it, an idle worker is reused, and a
// new one is started when none is idle. Workers idle for a minute end, and
// at most eight are kept idle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lanto::http {

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { wait(); }

  void submit(std::function<void()> job);
  // Waits until no job runs or waits and every worker has ended.
  void wait();
  int threads() const;

 private:
  void work();

  mutable std::mutex mu_;
  std::condition_variable cv_;       // jobs for idle workers
  std::condition_variable done_cv_;  // the last worker ended
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace lanto::http

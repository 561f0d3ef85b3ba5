// A player started on a stream: its standard error kept (the first 64 KiB;
// a chatty player cannot grow the window's memory), its exit awaited.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace lanto::desktop {

class PlayerProcess {
 public:
  static constexpr size_t kErrLimit = 64 * 1024;

  // Starts path with args; standard input and output are /dev/null.
  static Result<std::unique_ptr<PlayerProcess>> start(const std::string& path,
                                                      const std::vector<std::string>& args);
  // Waits for the exit (a player outlives nothing it was started for).
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;

  // Whether it exited within `limit`.
  bool wait_for(std::chrono::milliseconds limit);
  void wait();
  // After the exit: "" for status 0, else "exit status N" or "signal N".
  std::string exit_error();
  // What it wrote to standard error, up to kErrLimit.
  std::string err_output();

 private:
  PlayerProcess() = default;
  pid_t pid_ = -1;
  std::mutex mu_;
  std::condition_variable changed_;
  bool exited_ = false;
  bool drained_ = false;  // standard error reached its end
  int status_ = 0;
  std::string err_;
  // Ends the reader once the player is gone, even while a child the player
  // left behind keeps its standard error open.
  std::atomic<bool> stop_reading_{false};
  std::thread reader_, reaper_;
};

}  // namespace lanto::desktop

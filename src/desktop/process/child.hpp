// A program started by the window or the tray daemon: a player on a stream,
// with its standard error kept (the first 64 KiB; a chatty player cannot grow
// the window's memory), or the window process, which writes where the daemon
// does. Its exit is awaited on a thread of its own.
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

class ChildProcess {
 public:
  static constexpr size_t kErrLimit = size_t{64} * 1024;

  enum class Output {
    keep_stderr,  // standard input and output /dev/null, standard error kept
    inherit,      // the parent's standard input, output and error
  };

  // Starts path with args.
  static Result<std::unique_ptr<ChildProcess>> start(const std::string& path,
                                                     const std::vector<std::string>& args,
                                                     Output output = Output::keep_stderr);
  // Waits for the exit (a player outlives nothing it was started for).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;

  // Whether it exited within `limit`.
  bool wait_for(std::chrono::milliseconds limit);
  void wait();
  bool exited();
  // Kills it with the signal that cannot be caught, unless it has exited.
  void kill();
  // After the exit: "" for status 0, else "exit status N" or "signal N".
  std::string exit_error();
  // What it wrote to standard error, up to kErrLimit.
  std::string err_output();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  std::mutex mu_;
  std::condition_variable changed_;
  bool exited_ = false;
  bool drained_ = false;  // standard error reached its end (at once when not kept)
  int status_ = 0;
  std::string err_;
  // Ends the reader once the player is gone, even while a child the player
  // left behind keeps its standard error open.
  std::atomic<bool> stop_reading_{false};
  std::thread reader_, reaper_;
};

}  // namespace lanto::desktop

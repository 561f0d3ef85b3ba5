// Helpers shared by the test binaries: temporary folders, environment
// overrides, child processes and raw sockets.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/info_hash.hpp"

namespace lanto::testkit {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program to its end; env entries replace or add variables
// (an empty value removes one).
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds timeout = std::chrono::seconds(60));

// A background child with its standard error captured to a file.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& stderr_file);
  ~Child();
  pid_t pid() const { return pid_; }
  // Waits for the exit (status, or -1 on signal / time-out).
  int wait(std::chrono::milliseconds timeout);
  void kill_now();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// A TCP port that was free a moment ago on 127.0.0.1.
int free_port();

// A port on 127.0.0.1 that accepts connections and never says a word: a
// proxy or a site that hangs.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The service's error answer: {"error": text, "kind": kind} and a line feed.
std::string error_body(const std::string& text, const std::string& kind);
// Polls until fn() is true or the time runs out.
bool eventually(const std::function<bool()>& fn, std::chrono::milliseconds timeout);

// A hash of 40 times the hex digit `d` ('0'-'9', 'a'-'f'; any other
// character gives the empty hash).
inline InfoHash repeated_hash(char d) {
  return InfoHash::from_hex(std::string(InfoHash::kSize * 2, d)).value_or(InfoHash{});
}

// A raw client connection for requests that well-behaved clients never send.
class RawConn {
 public:
  RawConn(const std::string& host, int port);
  ~RawConn();
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& data);
  // Reads until the peer closes or timeout passes.
  std::string read_all(std::chrono::milliseconds timeout);
  // Reads one response (head + Content-Length body) or what arrives before timeout.
  std::string read_response(std::chrono::milliseconds timeout);
  void close();

 private:
  // Appends what arrives next; false at the end, on error or past the deadline.
  bool receive(std::string& into, std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string pending_;
};

}  // namespace lanto::testkit

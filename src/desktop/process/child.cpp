#include "desktop/process/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace lanto::desktop {

namespace {
constexpr int kReadCheckMs = 100;  // how soon the reader notices it may stop
}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const std::string& path,
                                                          const std::vector<std::string>& args,
                                                          Output output) {
  bool keep = output == Output::keep_stderr;
  int err_pipe[2] = {-1, -1};
  if (keep && ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keep) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  }
  // Nothing else of this process goes along: not the service's listening
  // socket (a window must not keep the port of a daemon that quit), not the
  // torrent client's sockets, not the databases.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (keep) ::close(err_pipe[1]);
  if (rc != 0) {
    if (keep) ::close(err_pipe[0]);
    return fail("starting " + path + ": " + std::strerror(rc));
  }
  std::unique_ptr<ChildProcess> p(new ChildProcess);
  p->pid_ = pid;
  p->drained_ = !keep;
  ChildProcess* self = p.get();
  if (keep)
    self->reader_ = std::thread([self, fd = err_pipe[0]] {
      char buf[4096];
      for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, kReadCheckMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
          if (self->stop_reading_) break;
          continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard g(self->mu_);
        size_t room = kErrLimit - std::min(kErrLimit, self->err_.size());
        self->err_.append(buf, std::min(room, static_cast<size_t>(n)));  // the rest is drained
      }
      ::close(fd);
      std::lock_guard g(self->mu_);
      self->drained_ = true;
      self->changed_.notify_all();
    });
  self->reaper_ = std::thread([self] {
    // Seen exited first and reaped under the lock: kill() never signals a
    // pid that was reaped and given to another process meanwhile.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(self->pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard g(self->mu_);
    int status = 0;
    while (::waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
    }
    self->exited_ = true;
    self->status_ = status;
    self->changed_.notify_all();
  });
  return p;
}

ChildProcess::~ChildProcess() {
  if (reaper_.joinable()) reaper_.join();
  stop_reading_ = true;
  if (reader_.joinable()) reader_.join();
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock l(mu_);
  return changed_.wait_for(l, limit, [this] { return exited_; });
}

void ChildProcess::wait() {
  std::unique_lock l(mu_);
  changed_.wait(l, [this] { return exited_; });
}

bool ChildProcess::exited() {
  std::lock_guard g(mu_);
  return exited_;
}

void ChildProcess::kill() {
  // Under the lock the pid cannot have been reaped and reused meanwhile.
  std::lock_guard g(mu_);
  if (!exited_) ::kill(pid_, SIGKILL);
}

std::string ChildProcess::exit_error() {
  std::lock_guard g(mu_);
  if (!exited_) return {};
  if (WIFEXITED(status_))
    return WEXITSTATUS(status_) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return {};
}

std::string ChildProcess::err_output() {
  // The last bytes may still be on their way right after the exit (a child
  // the player left behind may hold the pipe open: not waited for long).
  std::unique_lock l(mu_);
  changed_.wait_for(l, std::chrono::milliseconds(500), [this] { return drained_; });
  return err_;
}

}  // namespace lanto::desktop

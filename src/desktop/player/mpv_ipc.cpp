#include "desktop/player/mpv_ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lanto::desktop {

Result<std::unique_ptr<MpvIpc>> MpvIpc::connect(const std::string& path,
                                                std::chrono::milliseconds limit) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return fail("mpv socket path too long: " + path);
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("mpv socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      return std::unique_ptr<MpvIpc>(new MpvIpc(fd));
    int err = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until)
      return fail(std::string("connecting to mpv: ") + std::strerror(err));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

MpvIpc::~MpvIpc() {
  ::close(fd_);
}

bool MpvIpc::command(const nlohmann::json& args) {
  std::string line = nlohmann::json{{"command", args}}.dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

Result<std::optional<nlohmann::json>> MpvIpc::next(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    size_t eol = buffered_.find('\n');
    if (eol != std::string::npos) {
      std::string line = buffered_.substr(0, eol);
      buffered_.erase(0, eol + 1);
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object()) return std::optional(std::move(j));
      continue;  // not an object: skipped
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::optional<nlohmann::json>();
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0) return std::optional<nlohmann::json>();
    if (ready < 0 && errno == EINTR) continue;
    char buf[4096];
    ssize_t n = ready > 0 ? ::recv(fd_, buf, sizeof buf, 0) : -1;
    if (n <= 0) return fail("mpv closed its socket", Kind::eof);
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::string mpv_socket_path() {
  static std::atomic<int> runs{0};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  return dir + "/lanto-mpv-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".sock";
}

}  // namespace lanto::desktop

/*
 * Probes for a display by opening a connection to its socket and closing it at once, with nothing
 * sent. The Wayland socket is tried first, then the X11 address parsed from DISPLAY, and the first
 * one to accept ends the search. When none does, the caller gets a sentence naming the display
 * that failed.
 */
#include "desktop/text/display.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/decimal.hpp"

namespace lanto::desktop {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool connects_unix(const std::string& path, bool abstract) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the zeroed struct already holds at index 0.
  size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(a.sun_path)) return false;
  std::memcpy(a.sun_path + offset, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length must be exact, since trailing bytes would count as part of an abstract name.
  // "/tmp/.X11-unix/X0" has 17 characters and gives 18 both ways: a leading zero, or a closing
  // one.
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                    (abstract ? 0 : 1));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
  ::close(fd);
  return ok;
}

bool connects_tcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

std::optional<XAddress> parse_x_display(const std::string& display) {
  // The last colon splits, so a host that contains colons stays whole. "pc:10.0" gives host "pc",
  // number "10" and port 6010; the screen after the dot is dropped.
  size_t colon = display.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = display.substr(0, colon);
  std::string rest = display.substr(colon + 1);
  std::string number = rest.substr(0, rest.find('.'));
  auto n = parse_int_param(number);
  // Keeps 6000 + n within the 65535 ports.
  if (!n || *n < 0 || *n > 65535 - 6000) return std::nullopt;
  XAddress a;
  if (host.empty() || host == "unix") {
    a.socket_path = "/tmp/.X11-unix/X" + number;
  } else {
    a.host = host;
    a.port = 6000 + static_cast<int>(*n);
  }
  return a;
}

std::string missing_display() {
  std::string platform = env("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return {};
  std::string wayland = env("WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    // A relative name is looked up in the runtime directory. Failure here is not final: DISPLAY
    // may still answer.
    std::string path = wayland.starts_with('/') ? wayland : env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (connects_unix(path, false)) return {};
  }
  std::string x = env("DISPLAY");
  if (x.empty() && wayland.empty())
    return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  if (!x.empty()) {
    auto a = parse_x_display(x);
    if (!a) return "the display " + x + " cannot be read as an X11 display";
    bool answers = a->socket_path.empty() ? connects_tcp(a->host, a->port)
                                          : connects_unix(a->socket_path, true) ||
                                                connects_unix(a->socket_path, false);
    if (answers) return {};
    return "the display " + x + " does not answer";
  }
  return "the display " + wayland + " does not answer";
}

}  // namespace lanto::desktop

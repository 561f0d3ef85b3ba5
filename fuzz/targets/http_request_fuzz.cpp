// The frame's reading of requests, through a real socket pair: the input is
// what a client sends (then it closes its side). Properties: no input ends
// the process, every answer starts with a status line, and each request
// the handler sees has a method and a path that starts with "/".
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "check.hpp"
#include "http/connection.hpp"
#include "http/disconnect_watch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lanto::http::DisconnectWatch watch;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The client: sends the input, then reads every answer until the server closes.
  std::string answers;
  std::thread client([&] {
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fds[0], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fds[0], SHUT_WR);
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fds[0], buf, sizeof buf, 0);
      if (n <= 0) break;
      answers.append(buf, static_cast<size_t>(n));
    }
  });
  lanto::http::Limits limits;
  limits.header_bytes = 8192;
  limits.body_bytes = 16384;
  limits.read_header = std::chrono::milliseconds(200);
  limits.read_body = std::chrono::milliseconds(200);
  lanto::http::Handler handler = [](lanto::http::Request& req, lanto::http::Response& res) {
    LANTO_FUZZ_CHECK(!req.method.empty());
    LANTO_FUZZ_CHECK(req.path.starts_with('/'));
    res.body = req.method + " " + req.path + " " + std::to_string(req.body.size());
  };
  lanto::http::serve_connection(fds[1], {"192.0.2.1", 1}, handler, limits, watch);
  ::close(fds[1]);
  client.join();
  ::close(fds[0]);
  LANTO_FUZZ_CHECK(answers.empty() || answers.starts_with("HTTP/1.1 "));
  return 0;
}

#include "http/connection.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include "base/log.hpp"
#include "http/disconnect_watch.hpp"
#include "http/sniff.hpp"

namespace lanto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace {

// Sends all of `data` on a blocking socket; false when the peer is gone.
bool send_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A socket the event loop has put in non-blocking mode: wait for room.
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool write_all(int fd, std::string_view data) {
  return send_all(fd, data.data(), data.size());
}

class SocketWriter : public BodyWriter {
 public:
  explicit SocketWriter(int fd) : fd_(fd) {}
  bool write(const char* data, size_t n) override {
    if (failed_) return false;
    if (!send_all(fd_, data, n)) failed_ = true;
    written_ += failed_ ? 0 : n;
    return !failed_;
  }
  bool failed() const { return failed_; }
  uint64_t written() const { return written_; }
  int64_t unsent() const override {
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }
  bool peer_gone() const override {
    pollfd p{fd_, POLLRDHUP, 0};
    return failed_ || ::poll(&p, 1, 0) != 0;  // hung up, reset, cut or closed
  }

 private:
  int fd_;
  bool failed_ = false;
  uint64_t written_ = 0;
};

// A bare error answer for requests that never reached a handler.
void write_bare(int fd, int status, std::string_view text) {
  std::string body = std::string(text) + "\n";
  write_all(fd, fmt::format(
                    "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                    "{}\r\nConnection: close\r\n\r\n{}",
                    status, status_text(status), body.size(), body));
}

// Blocking reads of the connection's descriptor with one deadline over many
// reads: poll() before each, so waiting for the next request on a kept-alive
// connection costs no timer, no reactor and no descriptor but the socket.
// Expiry is beast's timeout error.
class DeadlineReader {
 public:
  DeadlineReader(int fd, std::chrono::steady_clock::time_point deadline)
      : fd_(fd), deadline_(deadline) {}

  template <class Buffers>
  size_t read_some(const Buffers& b, boost::system::error_code& ec) {
    ec = {};
    // Bytes already here (the common case once poll said so, or pipelined)
    // cost no poll.
    if (size_t n = take(b, MSG_DONTWAIT, ec); n > 0 || ec != asio::error::would_block) return n;
    ec = {};
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = beast::error::timeout;
        return 0;
      }
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
      if (r <= 0) continue;
      // A socket in non-blocking mode may still have nothing: poll again.
      size_t n = take(b, MSG_DONTWAIT, ec);
      if (ec != asio::error::would_block) return n;
      ec = {};
    }
  }
  template <class Buffers>
  size_t read_some(const Buffers& b) {
    boost::system::error_code ec;
    size_t n = read_some(b, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  // One recv into the first buffer; would_block when nothing is there yet.
  template <class Buffers>
  size_t take(const Buffers& b, int flags, boost::system::error_code& ec) {
    for (auto it = asio::buffer_sequence_begin(b); it != asio::buffer_sequence_end(b); ++it) {
      asio::mutable_buffer mb = *it;
      if (mb.size() == 0) continue;
      ssize_t n = ::recv(fd_, mb.data(), mb.size(), flags);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) {
        ec = asio::error::eof;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ec = asio::error::would_block;
      } else {
        ec.assign(errno, boost::system::system_category());
      }
      return 0;
    }
    return 0;
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
};

bool body_allowed(int status) {
  return !(status / 100 == 1 || status == 204 || status == 304);
}

}  // namespace

std::string response_head(const Response& res, bool head_only, bool keep_alive,
                          std::optional<uint64_t>* length_out) {
  std::string h = fmt::format("HTTP/1.1 {} {}\r\n", res.status, status_text(res.status));
  for (const auto& f : res.headers.fields()) {
    if (f.name.empty()) continue;
    h += f.name;
    h += ": ";
    h += f.value;
    h += "\r\n";
  }
  // The body length: known for string bodies, given by the handler for streams.
  std::optional<uint64_t> len = 0;
  if (body_allowed(res.status)) {
    len = res.stream ? res.content_length : std::optional<uint64_t>(res.body_view().size());
    if (len) h += fmt::format("Content-Length: {}\r\n", *len);
  }
  // Without a length the end of the body is the end of the connection.
  bool close = !keep_alive || (!len && !head_only);
  if (close) h += "Connection: close\r\n";
  h += "\r\n";
  if (length_out)
    *length_out = close ? std::nullopt : std::optional<uint64_t>(head_only ? 0 : len.value_or(0));
  return h;
}

namespace {

// The target's path and query; an absolute form loses its scheme and host.
void split_target(Request& req) {
  std::string_view t = req.target;
  if (t.starts_with("http://") || t.starts_with("https://")) {
    size_t s = t.find('/', t.find("//") + 2);
    t = s == std::string_view::npos ? std::string_view("/") : t.substr(s);
  }
  size_t q = t.find('?');
  req.path = std::string(t.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(t.substr(q + 1));
}

// Runs the handler and writes its answer; false when the connection must end.
bool answer(int fd, const Handler& handler, Request& req, bool keep_alive) {
  bool head_only = req.method == "HEAD";
  Response res;
  try {
    handler(req, res);
  } catch (const std::exception& e) {
    log::error("request", {{"path", req.path}, {"err", e.what()}});
    res = Response{};
    error(res, 500, "internal error");
  }
  if (!res.stream && !res.body_view().empty() && !res.headers.has("Content-Type") &&
      body_allowed(res.status)) {
    res.headers.set("Content-Type", sniff_content_type(res.body_view()));
  }
  std::optional<uint64_t> framed;
  std::string head = response_head(res, head_only, keep_alive, &framed);
  bool ok = true;
  if (head_only || !body_allowed(res.status)) {
    ok = write_all(fd, head);
  } else if (res.stream) {
    ok = write_all(fd, head);
    SocketWriter w(fd);
    if (ok) res.stream(w);
    // A stream that ended early leaves the client waiting: cut it.
    ok = ok && !w.failed() && (!framed || w.written() == *framed);
  } else {
    // Head and body in one gathered write: one call, and no small packet
    // of headers alone.
    std::string_view body = res.body_view();
    std::array<iovec, 2> parts{iovec{head.data(), head.size()},
                               iovec{const_cast<char*>(body.data()), body.size()}};
    msghdr m{};
    m.msg_iov = parts.data();
    m.msg_iovlen = parts.size();
    ssize_t sent = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    size_t total = head.size() + body.size();
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) sent = 0;
    if (sent < 0) {
      ok = false;
    } else if (static_cast<size_t>(sent) < total) {
      // The rest, in order.
      std::string rest = head + std::string(body);
      ok = send_all(fd, rest.data() + sent, total - static_cast<size_t>(sent));
    }
  }
  return ok && framed.has_value();
}

// Whether a read error deserves an answer before the connection closes.
bool worth_an_answer(const boost::system::error_code& ec) {
  return ec != bhttp::error::end_of_stream && ec != beast::error::timeout &&
         ec != asio::error::eof && ec != asio::error::connection_reset &&
         ec != asio::error::shut_down && ec != asio::error::operation_aborted &&
         ec != asio::error::bad_descriptor && ec != asio::error::not_connected;
}

// Reads one request; nullopt (after any answer the error deserves) when the
// connection must end.
std::optional<bhttp::request<bhttp::string_body>> read_request(int fd, beast::flat_buffer& buf,
                                                               const Limits& limits,
                                                               const std::string& ip) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(static_cast<uint32_t>(limits.header_bytes));
  // The larger bound until the target is known: a declared length is
  // checked against the limit while the header is read.
  parser.body_limit(std::max(limits.body_bytes, limits.large_body_bytes));

  // The header (and the idle wait before it) must come within the deadline.
  boost::system::error_code rec;
  DeadlineReader header_reader(fd, std::chrono::steady_clock::now() + limits.read_header);
  bhttp::read_header(header_reader, buf, parser, rec);
  if (rec) {
    if (rec == bhttp::error::header_limit || rec == bhttp::error::buffer_overflow) {
      write_bare(fd, 431, "431 Request Header Fields Too Large");
    } else if (rec == bhttp::error::body_limit) {
      write_bare(fd, 413, "request body too large");
    } else if (worth_an_answer(rec)) {
      write_bare(fd, 400, "400 Bad Request");
    }
    return std::nullopt;
  }
  auto& hdr = parser.get();
  std::string_view target(hdr.target().data(), hdr.target().size());
  Limits::HeaderLookup field = [&hdr](std::string_view name) {
    auto v = hdr[boost::beast::string_view(name.data(), name.size())];
    return std::string_view(v.data(), v.size());
  };
  if (!limits.large_body_allowed ||
      !limits.large_body_allowed(ip, target.substr(0, target.find('?')), field)) {
    auto declared = parser.content_length();
    if (declared && *declared > limits.body_bytes) {
      write_bare(fd, 413, "request body too large");
      return std::nullopt;
    }
    parser.body_limit(limits.body_bytes);  // a chunked body, as it comes
  }
  if (hdr[bhttp::field::expect] == "100-continue" && !parser.is_done()) {
    write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  // The body has its own deadline: a client that sends a length and then a
  // byte a minute holds nothing for long.
  DeadlineReader body_reader(fd, std::chrono::steady_clock::now() + limits.read_body);
  bhttp::read(body_reader, buf, parser, rec);
  if (rec) {
    if (rec == bhttp::error::body_limit)
      write_bare(fd, 413, "request body too large");
    else if (rec == beast::error::timeout)
      write_bare(fd, 408, "408 Request Timeout");
    else if (worth_an_answer(rec))
      write_bare(fd, 400, "400 Bad Request");
    return std::nullopt;
  }
  return parser.release();
}

}  // namespace

bool readable_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (r >= 0 || errno != EINTR) return r > 0;
  }
}

// The request loop: the header's deadline, the limits, the handler and the
// answer all act on one socket and one parser per request, in order. No
// exception leaves it: a fault in one request ends that connection alone.
Lull serve_ready(int fd, const Peer& peer, const Handler& handler, const Limits& limits,
                 DisconnectWatch::Connection& watch, beast::flat_buffer& buf) {
  bool answered_any = false;
  try {
    for (;;) {
      auto msg = read_request(fd, buf, limits, peer.ip);
      if (!msg) return Lull::closed;
      Request req;
      req.method = std::string(msg->method_string());
      req.target = std::string(msg->target());
      split_target(req);
      if (!req.path.starts_with('/')) {  // neither a path nor an absolute URL
        write_bare(fd, 400, "400 Bad Request");
        return Lull::closed;
      }
      for (const auto& f : *msg) {
        req.headers.add(std::string_view(f.name_string().data(), f.name_string().size()),
                        std::string_view(f.value().data(), f.value().size()));
      }
      req.body = std::move(msg->body());
      req.peer_ip = peer.ip;
      req.peer_port = peer.port;
      Context conn_ctx = Context::background().with_cancel();
      req.ctx = conn_ctx;
      watch.begin(conn_ctx);
      answered_any = true;
      bool go_on = answer(fd, handler, req, msg->keep_alive());
      watch.end();
      conn_ctx.cancel();
      if (!go_on) return Lull::closed;
      // A client that asks again at once (pipelined, or a keep-alive load)
      // is served on: handing it back to the loop would cost two hops.
      if (buf.size() == 0 && !readable_within(fd, limits.linger)) return Lull::idle;
    }
  } catch (const std::length_error& e) {
    // The parser's own bounds (a field of 64 KiB or more).
    log::info("a request too large", {{"peer", peer.ip}, {"err", e.what()}});
    if (!answered_any) write_bare(fd, 431, "431 Request Header Fields Too Large");
  } catch (const std::exception& e) {
    log::warn("a connection ended by a fault", {{"peer", peer.ip}, {"err", e.what()}});
    if (!answered_any) write_bare(fd, 400, "400 Bad Request");
  }
  return Lull::closed;
}

void serve_connection(int fd, const Peer& peer, const Handler& handler, const Limits& limits,
                      DisconnectWatch& disconnects) {
  auto watch = disconnects.attach(fd);
  beast::flat_buffer buf;
  while (serve_ready(fd, peer, handler, limits, watch, buf) == Lull::idle &&
         readable_within(fd, limits.read_header)) {
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace lanto::http

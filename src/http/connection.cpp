#include "http/connection.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <poll.h>
#include <sys/socket.h>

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
using Tcp = asio::ip::tcp;

namespace {

class SocketWriter : public BodyWriter {
 public:
  explicit SocketWriter(Tcp::socket& s) : s_(s) {}
  bool write(const char* data, size_t n) override {
    if (failed_) return false;
    boost::system::error_code ec;
    asio::write(s_, asio::buffer(data, n), ec);
    if (ec) failed_ = true;
    written_ += ec ? 0 : n;
    return !failed_;
  }
  bool failed() const { return failed_; }
  uint64_t written() const { return written_; }
  int64_t unsent() const override {
    int queued = 0;
    if (::ioctl(s_.native_handle(), SIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }
  bool peer_gone() const override {
    pollfd p{s_.native_handle(), POLLRDHUP, 0};
    return failed_ || ::poll(&p, 1, 0) != 0;  // hung up, reset, cut or closed
  }

 private:
  Tcp::socket& s_;
  bool failed_ = false;
  uint64_t written_ = 0;
};

bool write_all(Tcp::socket& s, std::string_view data) {
  boost::system::error_code ec;
  asio::write(s, asio::buffer(data.data(), data.size()), ec);
  return !ec;
}

// A bare error answer for requests that never reached a handler.
void write_bare(Tcp::socket& s, int status, std::string_view text) {
  std::string body = std::string(text) + "\n";
  write_all(
      s, fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                     "{}\r\nConnection: close\r\n\r\n{}",
                     status, status_text(status), body.size(), body));
}

std::string peer_ip(const Tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// A blocking read with one deadline over many reads: poll() before each, so
// waiting for the next request on a kept-alive connection costs no timer and
// no reactor round. Expiry is beast's timeout error.
class DeadlineReader {
 public:
  DeadlineReader(Tcp::socket& s, std::chrono::steady_clock::time_point deadline)
      : s_(s), deadline_(deadline) {}

  template <class Buffers>
  size_t read_some(const Buffers& b, boost::system::error_code& ec) {
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = beast::error::timeout;
        return 0;
      }
      pollfd p{.fd = s_.native_handle(), .events = POLLIN, .revents = 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) break;
      if (r < 0 && errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return 0;
      }
    }
    return s_.read_some(b, ec);
  }
  template <class Buffers>
  size_t read_some(const Buffers& b) {
    boost::system::error_code ec;
    size_t n = read_some(b, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  Tcp::socket& s_;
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

// The request loop: the header's deadline, the limits, the handler and the
// answer all act on one socket and one parser per request, in order.
// NOLINTNEXTLINE(readability-function-size)
void serve_connection(int fd, const Handler& handler, const Limits& limits,
                      DisconnectWatch& disconnects) {
  asio::io_context ioc;
  Tcp::socket sock(ioc);
  boost::system::error_code ec;
  sockaddr_storage local{};
  socklen_t local_len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len);
  sock.assign(local.ss_family == AF_INET6 ? Tcp::v6() : Tcp::v4(), fd, ec);
  if (ec) return;
  Tcp::endpoint remote = sock.remote_endpoint(ec);
  std::string ip = ec ? std::string() : peer_ip(remote);
  uint16_t port = ec ? 0 : remote.port();

  auto watch = disconnects.attach(fd);
  beast::flat_buffer buf;
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<uint32_t>(limits.header_bytes));
    // The larger bound until the target is known: a declared length is
    // checked against the limit while the header is read.
    parser.body_limit(std::max(limits.body_bytes, limits.large_body_bytes));

    // The header (and the idle wait before it) must come within the deadline.
    boost::system::error_code rec;
    DeadlineReader reader(sock, std::chrono::steady_clock::now() + limits.read_header);
    bhttp::read_header(reader, buf, parser, rec);
    if (rec) {
      if (rec == bhttp::error::header_limit || rec == bhttp::error::buffer_overflow) {
        write_bare(sock, 431, "431 Request Header Fields Too Large");
      } else if (rec == bhttp::error::body_limit) {
        write_bare(sock, 413, "request body too large");
      } else if (rec != bhttp::error::end_of_stream && rec != beast::error::timeout &&
                 rec != asio::error::eof && rec != asio::error::connection_reset &&
                 rec != asio::error::shut_down && rec != asio::error::operation_aborted &&
                 rec != asio::error::bad_descriptor && rec != asio::error::not_connected) {
        write_bare(sock, 400, "400 Bad Request");
      }
      break;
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
        write_bare(sock, 413, "request body too large");
        break;
      }
      parser.body_limit(limits.body_bytes);  // a chunked body, as it comes
    }
    if (hdr[bhttp::field::expect] == "100-continue" && !parser.is_done()) {
      write_all(sock, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    bhttp::read(sock, buf, parser, rec);
    if (rec) {
      if (rec == bhttp::error::body_limit)
        write_bare(sock, 413, "request body too large");
      else if (rec != asio::error::eof && rec != bhttp::error::end_of_stream &&
               rec != asio::error::connection_reset)
        write_bare(sock, 400, "400 Bad Request");
      break;
    }

    auto msg = parser.release();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    std::string_view t = req.target;
    if (t.starts_with("http://") || t.starts_with("https://")) {
      size_t s = t.find('/', t.find("//") + 2);
      t = s == std::string_view::npos ? std::string_view("/") : t.substr(s);
    }
    size_t q = t.find('?');
    req.path = std::string(t.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(t.substr(q + 1));
    for (const auto& f : msg) {
      req.headers.add(std::string_view(f.name_string().data(), f.name_string().size()),
                      std::string_view(f.value().data(), f.value().size()));
    }
    req.body = std::move(msg.body());
    req.peer_ip = ip;
    req.peer_port = port;
    Context conn_ctx = Context::background().with_cancel();
    req.ctx = conn_ctx;
    bool keep_alive = msg.keep_alive();
    bool head_only = req.method == "HEAD";

    Response res;
    {
      watch.begin(conn_ctx);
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
        ok = write_all(sock, head);
      } else if (res.stream) {
        ok = write_all(sock, head);
        SocketWriter w(sock);
        if (ok) res.stream(w);
        // A stream that ended early leaves the client waiting: cut it.
        ok = ok && !w.failed() && (!framed || w.written() == *framed);
      } else {
        // Head and body in one gathered write: one call, and no small packet
        // of headers alone.
        boost::system::error_code wec;
        std::string_view body = res.body_view();
        std::array<asio::const_buffer, 2> parts{asio::buffer(head),
                                                asio::buffer(body.data(), body.size())};
        asio::write(sock, parts, wec);
        ok = !wec;
      }
      watch.end();
      conn_ctx.cancel();
      if (!ok || !framed) break;
    }
  }
  boost::system::error_code ignored;
  sock.shutdown(Tcp::socket::shutdown_send, ignored);
  sock.release(ignored);
}

}  // namespace lanto::http

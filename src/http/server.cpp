#include "http/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/decimal.hpp"
#include "base/log.hpp"
#include "http/connection.hpp"
#include "http/worker_pool.hpp"

namespace lanto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Tcp = asio::ip::tcp;

// A connection between requests: its socket waits for the next one on the
// event loop (no thread), under the idle deadline. Its descriptor is its only
// one; a worker reads and answers it once it is readable.
struct Connection {
  Connection(Tcp::socket s, Peer p, Tcp proto)
      : sock(std::move(s)),
        timer(sock.get_executor()),
        peer(std::move(p)),
        fd(sock.native_handle()),
        protocol(proto) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // The watch lets go of the descriptor before it may close.
    watch.reset();
    // Dropped with the loop while a worker's answer was on its way back.
    if (!closed && !sock.is_open()) ::close(fd);
  }
  // Registered with the loop only while it waits: a connection a worker
  // serves is released from it, so its requests wake no loop thread.
  Tcp::socket sock;  // its executor is the connection's strand
  asio::steady_timer timer;
  Peer peer;
  beast::flat_buffer buf;  // bytes read past a request, for the next one
  std::optional<DisconnectWatch::Connection> watch;
  // On the strand: a worker has it (its deadline, fired late, must not cut
  // it), and whether it has been closed.
  bool serving = false;
  bool closed = false;
  const int fd;
  const Tcp protocol;
};

struct Server::Impl {
  Handler handler;
  Limits limits;
  std::mutex mu;
  std::set<int> conns;                        // sockets of live connections, cut by stop()
  std::map<std::string, size_t> per_address;  // live connections by client address
  std::set<std::string> told_full;            // addresses whose refusal was logged
  bool stopping = false;
  // Outlives the connections: they are held by the loop's handlers and go
  // with the io_context, declared after it.
  DisconnectWatch disconnects;
  asio::io_context ioc;
  Tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_pause{ioc};  // after a failed accept
  WorkerPool workers;                    // the requests being served; stop() waits for them

  void accept_next();
  void admit(Tcp::socket sock);
  // Waits on the loop for the connection's next request, at most `deadline`.
  void wait_next(const std::shared_ptr<Connection>& c, std::chrono::milliseconds deadline);
  void serve(const std::shared_ptr<Connection>& c);
  void close(const std::shared_ptr<Connection>& c);
};

namespace {

// Descriptors kept for everything but connections (the torrent client's
// peers, databases, logs).
constexpr rlim_t kOtherDescriptors = 256;

// The soft limit on descriptors raised as far as the hard one lets (a
// session's soft limit is often 1024), and what of it connections may take.
size_t connection_room() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  rlim_t want = std::min<rlim_t>(r.rlim_max, 65536);
  if (r.rlim_cur < want) {
    rlimit raised{want, r.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r.rlim_cur = want;
  }
  return r.rlim_cur > kOtherDescriptors * 2 ? static_cast<size_t>(r.rlim_cur - kOtherDescriptors)
                                            : static_cast<size_t>(r.rlim_cur / 2);
}

}  // namespace

Server::Server(Handler handler, Limits limits) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = std::move(limits);
  // Never more connections than descriptors: past them accept() fails.
  if (size_t room = connection_room(); room > 0)
    impl_->limits.max_connections = std::min(impl_->limits.max_connections, room);
}

Server::~Server() {
  stop();
}

Outcome Server::listen(const std::string& addr) {
  std::string host = addr, port = "";
  size_t colon = addr.rfind(':');
  if (colon != std::string::npos) {
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::string what = "listen tcp " + addr + ": ";
  if (colon == std::string::npos)
    return fail(what + "address " + addr + ": missing port in address");

  boost::system::error_code ec;
  Tcp::endpoint ep;
  uint32_t portnum = 0;
  if (!port.empty()) {
    auto p = parse_param<uint32_t>(port);
    if (!p || *p > 65535) return fail(what + "address " + port + ": invalid port");
    portnum = *p;
  }
  if (host.empty()) {
    ep = Tcp::endpoint(Tcp::v6(), static_cast<uint16_t>(portnum));
  } else {
    auto ip = asio::ip::make_address(host, ec);
    if (ec) {
      Tcp::resolver res(impl_->ioc);
      auto results = res.resolve(host, port, ec);
      if (ec || results.empty()) return fail(what + "lookup " + host + ": no such host");
      ep = results.begin()->endpoint();
    } else {
      ep = Tcp::endpoint(ip, static_cast<uint16_t>(portnum));
    }
  }
  auto& acc = impl_->acceptor;
  acc.open(ep.protocol(), ec);
  if (ec) return fail(what + "socket: " + ec.message());
  if (ep.protocol() == Tcp::v6() && host.empty()) acc.set_option(asio::ip::v6_only(false), ec);
  acc.set_option(asio::socket_base::reuse_address(true), ec);
  acc.bind(ep, ec);
  if (ec) {
    acc.close();
    std::string msg = ec.message();
    if (!msg.empty()) msg[0] = static_cast<char>(std::tolower(msg[0]));
    return fail(what + "bind: " + msg);
  }
  acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(what + "listen: " + ec.message());
  return {};
}

uint16_t Server::port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

namespace {

// A client that vanishes without closing (a TV switched off, Wi-Fi gone) is
// noticed within about a minute: its stream may be waiting for data that no
// peer sends, and only the socket's error ends that wait and its reader.
void keep_alive_probes(int fd) {
  int on = 1, idle = 30, interval = 10, count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::string peer_ip(const Tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// A connection past the caps: one short answer, never waited for (its
// socket closes as it goes).
void refuse(int fd) {
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 21\r\nRetry-After: 1\r\nConnection: close\r\n\r\ntoo many connections\n";
  (void)::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void Server::Impl::accept_next() {
  // Each connection's socket and timer run on a strand of their own.
  acceptor.async_accept(
      asio::make_strand(ioc), [this](boost::system::error_code ec, Tcp::socket sock) {
        if (ec) {
          if (ec == asio::error::operation_aborted) return;
          // Out of descriptors and the like: keep accepting
          // after a pause, without holding up the loop.
          log::error("accept", {{"err", ec.message()}});
          accept_pause.expires_after(std::chrono::milliseconds(50));
          accept_pause.async_wait([this](boost::system::error_code) { accept_next(); });
          return;
        }
        accept_next();  // first: nothing in admit stops the accepting
        admit(std::move(sock));
      });
}

void Server::Impl::admit(Tcp::socket sock) {
  boost::system::error_code ec;
  // Answers go out as written: a stream's first bytes must not wait for
  // the client's delayed acknowledgement of the headers.
  sock.set_option(Tcp::no_delay(true), ec);
  Tcp::endpoint remote = sock.remote_endpoint(ec);
  if (ec) return;  // gone already
  Tcp::endpoint local = sock.local_endpoint(ec);
  if (ec) return;
  Peer peer{peer_ip(remote), remote.port()};
  const int fd = sock.native_handle();
  keep_alive_probes(fd);
  bool full = false;
  {
    std::lock_guard g(mu);
    if (stopping) return;
    size_t& mine = per_address[peer.ip];
    // This machine's own clients (the window, its players) share one
    // address: the cap in all bounds them.
    // (peer.ip is already the IPv4 form of a dual-stack socket's address.)
    bool own = asio::ip::make_address(peer.ip, ec).is_loopback();
    full = conns.size() >= limits.max_connections || (!own && mine >= limits.max_per_address);
    if (full) {
      if (mine == 0) per_address.erase(peer.ip);
      if (told_full.insert(peer.ip).second)
        log::warn("too many connections: new ones get 503",
                  {{"peer", peer.ip}, {"from_it", mine}, {"in_all", conns.size()}});
    } else {
      ++mine;
      conns.insert(fd);
    }
  }
  if (full) {
    refuse(fd);
    return;
  }
  auto c = std::make_shared<Connection>(std::move(sock), peer, local.protocol());
  c->watch.emplace(disconnects.attach(fd));
  wait_next(c, limits.read_header);
}

void Server::Impl::wait_next(const std::shared_ptr<Connection>& c,
                             std::chrono::milliseconds deadline) {
  c->timer.expires_after(deadline);
  c->timer.async_wait([this, c](boost::system::error_code ec) {
    if (ec || c->serving) return;  // the request came first
    close(c);                      // idle past its deadline
  });
  c->sock.async_wait(Tcp::socket::wait_read, [this, c](boost::system::error_code ec) {
    c->timer.cancel();
    if (ec || c->closed) return close(c);
    c->serving = true;
    boost::system::error_code rec;
    c->sock.release(rec);  // out of the loop's epoll until it waits again
    workers.submit([this, c] { serve(c); });
  });
}

void Server::Impl::serve(const std::shared_ptr<Connection>& c) {
  Lull after = Lull::closed;
  try {
    // The watch is set at admission and let go only when the connection closes.
    if (std::optional<DisconnectWatch::Connection>& watch = c->watch; watch)
      after = serve_ready(c->fd, c->peer, handler, limits, *watch, c->buf);
  } catch (const std::exception& e) {
    log::warn("a connection ended by a fault", {{"peer", c->peer.ip}, {"err", e.what()}});
  }
  asio::post(c->sock.get_executor(), [this, c, after] {
    c->serving = false;
    if (after == Lull::idle && !c->closed) {
      boost::system::error_code ec;
      c->sock.assign(c->protocol, c->fd, ec);
      if (!ec) return wait_next(c, limits.read_header);
    }
    close(c);
  });
}

void Server::Impl::close(const std::shared_ptr<Connection>& c) {
  if (c->closed) return;
  c->closed = true;
  const int fd = c->fd;
  c->watch.reset();  // before the descriptor goes: its number may be reused at once
  {
    std::lock_guard g(mu);
    conns.erase(fd);
    if (auto it = per_address.find(c->peer.ip); it != per_address.end() && --it->second == 0) {
      per_address.erase(it);
      told_full.erase(c->peer.ip);
    }
  }
  if (c->sock.is_open()) {
    boost::system::error_code ec;
    c->sock.shutdown(Tcp::socket::shutdown_send, ec);
    c->sock.close(ec);
  } else {
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

Outcome Server::serve() {
  if (!impl_->acceptor.is_open()) return fail("serve: not listening");
  impl_->accept_next();
  // The loop: this thread and one more. They only accept, wait for the next
  // request and hand ready connections to the workers.
  auto run = [impl = impl_.get()] {
    for (;;) {
      try {
        impl->ioc.run();
        return;
      } catch (const std::exception& e) {
        log::error("the HTTP event loop", {{"err", e.what()}});  // and it goes on
      }
    }
  };
  std::thread second(run);
  run();
  second.join();  // stop() ended the loop: both threads return
  return {};
}

void Server::stop() {
  {
    std::lock_guard g(impl_->mu);
    if (impl_->stopping) return;
    impl_->stopping = true;
    for (int fd : impl_->conns) ::shutdown(fd, SHUT_RDWR);
  }
  asio::post(impl_->ioc, [impl = impl_.get()] {
    boost::system::error_code ec;
    impl->acceptor.close(ec);
  });
  // The requests being served end (their sockets are cut), then the loop.
  impl_->workers.wait();
  impl_->ioc.stop();
}

}  // namespace lanto::http

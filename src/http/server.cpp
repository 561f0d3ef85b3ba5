#include "http/server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/decimal.hpp"
#include "base/log.hpp"
#include "base/task_group.hpp"
#include "http/connection.hpp"

namespace lanto::http {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

struct Server::Impl {
  Handler handler;
  Limits limits;
  asio::io_context ioc;
  Tcp::acceptor acceptor{ioc};
  std::mutex mu;
  std::set<int> conns;                        // sockets of live connections, cut by stop()
  std::map<std::string, size_t> per_address;  // live connections by client address
  std::set<std::string> told_full;            // addresses whose refusal was logged
  bool stopping = false;
  DisconnectWatch disconnects;  // outlives the connections below
  TaskGroup connections;        // a thread each; stop() waits for them

  void accept_next();
};

Server::Server(Handler handler, Limits limits) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = std::move(limits);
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

// A connection past the caps: one short answer, never waited for.
void refuse(int fd) {
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 21\r\nRetry-After: 1\r\nConnection: close\r\n\r\ntoo many connections\n";
  (void)::send(fd, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

}  // namespace

void Server::Impl::accept_next() {
  acceptor.async_accept([this](boost::system::error_code ec, Tcp::socket sock) {
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: keep accepting after a pause.
      log::error("accept", {{"err", ec.message()}});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      accept_next();
      return;
    }
    // Answers go out as written: a stream's first bytes must not wait for
    // the client's delayed acknowledgement of the headers.
    sock.set_option(Tcp::no_delay(true), ec);
    Tcp::endpoint remote = sock.remote_endpoint(ec);
    if (ec) {  // gone already
      accept_next();
      return;
    }
    Peer peer{peer_ip(remote), remote.port()};
    int fd = sock.release(ec);
    if (ec) {
      accept_next();
      return;
    }
    keep_alive_probes(fd);
    ::fcntl(fd, F_SETFL,
            ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the connection reads and writes blocking
    bool full = false;
    {
      std::lock_guard g(mu);
      if (stopping) {
        ::close(fd);
        return;
      }
      size_t& mine = per_address[peer.ip];
      full = conns.size() >= limits.max_connections || mine >= limits.max_per_address;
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
      accept_next();
      return;
    }
    connections.spawn([this, fd, peer] {
      serve_connection(fd, peer, handler, limits, disconnects);
      std::lock_guard g(mu);
      conns.erase(fd);  // before close: the number may be reused at once
      if (auto it = per_address.find(peer.ip); it != per_address.end() && --it->second == 0) {
        per_address.erase(it);
        told_full.erase(peer.ip);
      }
      ::close(fd);
    });
    accept_next();
  });
}

Outcome Server::serve() {
  if (!impl_->acceptor.is_open()) return fail("serve: not listening");
  impl_->accept_next();
  impl_->ioc.run();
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
  impl_->ioc.stop();
  impl_->connections.wait();
}

}  // namespace lanto::http

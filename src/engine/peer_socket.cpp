/*
 * Finds sockets by walking the process's open descriptors and asking the kernel for their
 * addresses, then sets TCP_NODELAY on those that match. The three public functions share one walk
 * and differ in their test: the peer's address, a listener's own address, or merely having a peer.
 * The descriptors are borrowed, neither duplicated nor closed here, so a returned number is good
 * only while its owner keeps the socket open.
 */
#include "engine/peer_socket.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace lanto::engine {

namespace {

// Addresses match only within one family. Ports and IPv4 addresses arrive in network byte order
// and are swapped first; IPv6 addresses are byte arrays on both sides and compare as they are.
bool same_endpoint(const sockaddr_storage& sa, const boost::asio::ip::tcp::endpoint& ep) {
  if (sa.ss_family == AF_INET && ep.address().is_v4()) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    return ntohs(in.sin_port) == ep.port() &&
           ntohl(in.sin_addr.s_addr) == ep.address().to_v4().to_uint();
  }
  if (sa.ss_family == AF_INET6 && ep.address().is_v6()) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    auto bytes = ep.address().to_v6().to_bytes();
    return ntohs(in6.sin6_port) == ep.port() &&
           std::memcmp(in6.sin6_addr.s6_addr, bytes.data(), bytes.size()) == 0;
  }
  return false;
}

// Calls `fn` with every stream socket of this process. The library does not
// hand out its sockets: they are found among the process's descriptors.
void for_each_stream_socket(const std::function<void(int fd)>& fn) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* d = readdir(dir)) {
    char* end = nullptr;
    long n = std::strtol(d->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, and the descriptor this walk itself holds on the
    // directory.
    if (end == d->d_name || *end != '\0' || n == dirfd(dir)) continue;
    int fd = static_cast<int>(n);
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM) fn(fd);
  }
  closedir(dir);
}

int set_on(int fd, int option) {
  int one = 1;
  return setsockopt(fd, IPPROTO_TCP, option, &one, sizeof one) == 0 ? 1 : 0;
}

}  // namespace

int disable_nagle_to(const boost::asio::ip::tcp::endpoint& remote) {
  int changed = 0;
  for_each_stream_socket([&](int fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // getpeername fails on a listening or unconnected socket, so those never count.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
        same_endpoint(peer, remote))
      changed += set_on(fd, TCP_NODELAY);
  });
  return changed;
}

int disable_nagle_on_listener(const boost::asio::ip::tcp::endpoint& local) {
  int changed = 0;
  for_each_stream_socket([&](int fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    // Accepted connections share the listener's local address and port; this test keeps them out.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return;
    sockaddr_storage self{};
    len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0 &&
        same_endpoint(self, local))
      changed += set_on(fd, TCP_NODELAY);
  });
  return changed;
}

std::vector<int> connected_sockets() {
  std::vector<int> out;
  for_each_stream_socket([&](int fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) out.push_back(fd);
  });
  return out;
}

}  // namespace lanto::engine

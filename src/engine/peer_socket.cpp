#include "engine/peer_socket.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace lanto::engine {

namespace {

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

}  // namespace

int disable_nagle_to(const boost::asio::ip::tcp::endpoint& remote) {
  // The library does not hand out its sockets: find ours by the peer's address.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 0;
  int changed = 0;
  while (dirent* d = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(d->d_name, &end, 10);
    if (end == d->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
        type != SOCK_STREAM)
      continue;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (!same_endpoint(peer, remote)) continue;
    int one = 1;
    if (setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0)
      ++changed;
  }
  closedir(dir);
  return changed;
}

}  // namespace lanto::engine

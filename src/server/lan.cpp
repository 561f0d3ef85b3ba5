#include "server/lan.hpp"

#include "server/ip_ranges.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

namespace lanto {

namespace {

// Virtual, container, VPN and tunnel interfaces: no TV reaches us there.
constexpr const char* kSkipped[] = {"docker", "br-", "veth",    "virbr",     "vmnet", "vboxnet",
                                    "tun",    "tap", "wg",      "tailscale", "zt",    "utun",
                                    "lxc",    "cni", "flannel", "podman"};

}  // namespace

std::vector<Iface> system_interfaces() {
  std::vector<Iface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    std::string name = a->ifa_name ? a->ifa_name : "";
    auto it = index.find(name);
    if (it == index.end()) {
      it = index.emplace(name, out.size()).first;
      out.push_back({name, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0, {}});
    }
    if (!a->ifa_addr) continue;
    char buf[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf,
                  sizeof buf);
    } else {
      continue;
    }
    out[it->second].addrs.push_back(buf);
  }
  ::freeifaddrs(list);
  return out;
}

LAN lan_addresses(const std::string& listen, const std::vector<Iface>& ifaces) {
  // Split host and port; when it does not split, the port is 9200.
  std::string host, port = "9200";
  size_t colon = listen.rfind(':');
  if (colon != std::string::npos &&
      (listen.find(':') == colon ||
       (listen.front() == '[' && colon > 0 && listen[colon - 1] == ']'))) {
    host = listen.substr(0, colon);
    port = listen.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  }
  LAN lan;
  lan.port = port;
  boost::system::error_code ec;
  auto h = boost::asio::ip::make_address(host, ec);
  lan.loopback = host == "localhost" || (!ec && h.is_loopback());

  struct Cand {
    std::string addr;
    int rank;
  };
  std::vector<Cand> cands;
  for (const Iface& i : ifaces) {
    if (!i.up || i.loopback) continue;
    bool skipped = std::any_of(std::begin(kSkipped), std::end(kSkipped),
                               [&](const char* p) { return i.name.starts_with(p); });
    if (skipped) continue;
    for (const std::string& text : i.addrs) {
      auto a = boost::asio::ip::make_address(text, ec);
      if (ec) continue;
      auto v4 = as_v4(a);
      if (!v4 || !private_v4(*v4)) continue;
      std::string dotted = v4->to_string();
      int rank = dotted.starts_with("192.168.") ? 0 : dotted.starts_with("10.") ? 1 : 2;
      cands.push_back({fmt::format("{}:{}", dotted, port), rank});
    }
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Cand& a, const Cand& b) { return a.rank < b.rank; });
  for (const Cand& c : cands) lan.addrs.push_back(c.addr);
  return lan;
}

}  // namespace lanto

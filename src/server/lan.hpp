// The home-network addresses at which a TV can reach the service.
#pragma once

#include <string>
#include <vector>

#include "base/json_writer.hpp"

namespace lanto {

struct LAN {
  std::vector<std::string> addrs;  // "a.b.c.d:port", best first; [] when none
  bool loopback = false;           // left out when false
  std::string port;                // the port the service listens on
};

inline void write_json(JsonWriter& w, const LAN& l) {
  w.begin_object().field("addrs", l.addrs);
  if (l.loopback) w.field("loopback", true);
  w.field("port", l.port);
  w.end_object();
}

// One network interface as the system lists it.
struct Iface {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::vector<std::string> addrs;  // textual IPv4 or IPv6 addresses, in order
};

// The machine's interfaces (empty when they cannot be listed).
std::vector<Iface> system_interfaces();
// The LAN answer for a configured listen address and a list of interfaces.
LAN lan_addresses(const std::string& listen, const std::vector<Iface>& ifaces);

}  // namespace lanto

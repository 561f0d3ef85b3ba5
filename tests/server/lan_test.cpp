#include <gtest/gtest.h>

#include "server/lan.hpp"

namespace lanto {

TEST(Lan, Selection) {
  Iface eth0{"eth0", true, false, {"10.0.0.5", "fe80::1"}};
  Iface wlan0{"wlan0", true, false, {"192.168.1.20"}};
  Iface lo{"lo", true, true, {"127.0.0.1", "::1"}};
  Iface docker{"docker0", true, false, {"172.17.0.1"}};
  Iface bridge{"br-1a2b", true, false, {"172.18.0.1"}};
  Iface pub{"eth1", true, false, {"203.0.113.5"}};
  Iface v6{"eth2", true, false, {"2001:db8::5", "fd00::7"}};
  Iface down{"eth3", false, false, {"192.168.5.5"}};
  Iface mapped{"eth4", true, false, {"::ffff:172.20.1.2"}};
  Iface wg{"wg0", true, false, {"10.8.0.2"}};

  struct Case {
    std::string listen;
    std::vector<Iface> ifaces;
    std::string json;
  };
  const Case cases[] = {
      {"0.0.0.0:9200",
       {eth0, wlan0},
       R"({"addrs":["192.168.1.20:9200","10.0.0.5:9200"],"port":"9200"})"},
      {"0.0.0.0:9200", {lo, docker, bridge, pub, v6, down, wg}, R"({"addrs":[],"port":"9200"})"},
      {"0.0.0.0:9200",
       {mapped, eth0, wlan0},
       R"({"addrs":["192.168.1.20:9200","10.0.0.5:9200","172.20.1.2:9200"],"port":"9200"})"},
      {"127.0.0.1:9200",
       {wlan0},
       R"({"addrs":["192.168.1.20:9200"],"loopback":true,"port":"9200"})"},
      {"localhost:8080",
       {wlan0},
       R"({"addrs":["192.168.1.20:8080"],"loopback":true,"port":"8080"})"},
      {"[::1]:8080", {}, R"({"addrs":[],"loopback":true,"port":"8080"})"},
      {"192.168.1.20:7000", {eth0}, R"({"addrs":["10.0.0.5:7000"],"port":"7000"})"},
      {"nonsense", {eth0}, R"({"addrs":["10.0.0.5:9200"],"port":"9200"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_line(lan_addresses(c.listen, c.ifaces)), c.json + "\n") << c.listen;
  }
}

TEST(Lan, RealMachine) {
  // Whatever this machine has, the answer is well formed and never lists loopback.
  auto ifaces = system_interfaces();
  EXPECT_FALSE(ifaces.empty());
  LAN lan = lan_addresses("0.0.0.0:9200", ifaces);
  for (const std::string& a : lan.addrs) {
    EXPECT_TRUE(a.ends_with(":9200")) << a;
    EXPECT_FALSE(a.starts_with("127.")) << a;
  }
}

}  // namespace lanto

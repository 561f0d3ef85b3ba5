// Address ranges of the home network.
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace lanto {

// The IPv4 address of a, also from its IPv4-mapped IPv6 form.
inline std::optional<boost::asio::ip::address_v4> as_v4(const boost::asio::ip::address& a) {
  if (a.is_v4()) return a.to_v4();
  if (a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  return std::nullopt;
}

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16.
inline bool private_v4(const boost::asio::ip::address_v4& a) {
  uint32_t v = a.to_uint();
  return (v >> 24) == 10 || (v >> 20) == (0xAC10u >> 4) || (v >> 16) == 0xC0A8;
}

}  // namespace lanto

// A torrent's name: its 20-byte info-hash, written as 40 lower-case hex
// digits. Parsed once where it enters (a route, a magnet, the library).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanto {

class InfoHash {
 public:
  static constexpr size_t kSize = 20;

  // All zeros: names no torrent.
  InfoHash() = default;

  // 40 hex digits in either case; nothing for anything else.
  static std::optional<InfoHash> from_hex(std::string_view hex);
  // Exactly 20 raw bytes; nothing for any other length.
  static std::optional<InfoHash> from_bytes(std::string_view bytes);

  // 40 lower-case hex digits.
  std::string hex() const;
  // The 20 raw bytes.
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(raw_.data()), raw_.size()};
  }

  auto operator<=>(const InfoHash&) const = default;

 private:
  std::array<uint8_t, kSize> raw_{};
};

}  // namespace lanto

#include "base/info_hash.hpp"

#include <cstring>

#include "base/text.hpp"

namespace lanto {

std::optional<InfoHash> InfoHash::from_hex(std::string_view hex) {
  if (hex.size() != 2 * kSize) return std::nullopt;
  InfoHash h;
  for (size_t i = 0; i < kSize; ++i) {
    int hi = text::hex_digit_value(hex[2 * i]), lo = text::hex_digit_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    h.raw_[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return h;
}

std::optional<InfoHash> InfoHash::from_bytes(std::string_view bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  InfoHash h;
  std::memcpy(h.raw_.data(), bytes.data(), kSize);
  return h;
}

std::string InfoHash::hex() const {
  return text::hex_lower(raw_.data(), raw_.size());
}

}  // namespace lanto

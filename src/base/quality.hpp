// The picture qualities a viewer chooses from: the service's options and the
// window's release filters name and order them alike.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lanto {

// Best first.
inline constexpr std::array<std::string_view, 4> kQualityOrder = {"4K", "1080p", "720p", "SD"};

// A release's parsed quality as the viewer reads it: "2160p" is "4K".
inline std::string quality_label(std::string_view quality) {
  return quality == "2160p" ? "4K" : std::string(quality);
}

}  // namespace lanto

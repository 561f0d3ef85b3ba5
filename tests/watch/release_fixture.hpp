// A tracker release made up for a test.
#pragma once

#include <string>
#include <vector>

#include "trackers/release.hpp"

namespace lanto {

inline trackers::Release rel(std::string title, int seeders = 10, std::string quality = "",
                             std::vector<std::string> voice = {}, std::string season = "",
                             std::string source = "") {
  trackers::Release r;
  r.title = std::move(title);
  r.seeders = seeders;
  r.info.quality = std::move(quality);
  r.info.voice = std::move(voice);
  r.info.season = std::move(season);
  r.info.source = std::move(source);
  r.source = {trackers::SourceKind::magnet, "magnet:?xt=urn:btih:" + r.title};
  return r;
}

}  // namespace lanto

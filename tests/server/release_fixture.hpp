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
  r.Title = std::move(title);
  r.Seeders = seeders;
  r.Info.Quality = std::move(quality);
  r.Info.Voice = std::move(voice);
  r.Info.Season = std::move(season);
  r.Info.Source = std::move(source);
  r.Source = {"magnet", "magnet:?xt=urn:btih:" + r.Title};
  return r;
}

}  // namespace lanto

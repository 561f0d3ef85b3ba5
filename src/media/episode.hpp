// Season and episode numbers from the file names of series releases, clean
// display names, and the grouping of a torrent's files into seasons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/types.hpp"

namespace lanto::media {

struct Episode {
  engine::FileEntry File;
  int Season = 0;  // 0 when unknown
  int Number = 0;  // 0 when none was found
  std::string Name;
  bool Special = false;
};

struct SeasonGroup {
  int Season = 0;
  std::vector<Episode> Episodes;  // by Number
};

std::string CleanName(std::string_view path);
Episode ParseEpisode(const engine::FileEntry& file);

struct Grouped {
  std::vector<SeasonGroup> seasons;
  std::vector<Episode> extras;
  bool ok = false;
};
// Seasons of uniquely numbered episodes plus extras; ok is false when the
// files do not form such a series.
Grouped GroupEpisodes(const std::vector<engine::FileEntry>& files);

}  // namespace lanto::media

// Season and episode numbers from the file names of series releases, clean
// display names, and the grouping of a torrent's files into seasons.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.hpp"

namespace lanto::media {

struct Episode {
  engine::FileEntry file;
  int season = 0;  // 0 when unknown
  int number = 0;  // 0 when none was found
  std::string name;
  bool special = false;
};

struct SeasonGroup {
  int season = 0;
  std::vector<Episode> episodes;  // by Number
};

std::string clean_name(std::string_view path);
Episode parse_episode(const engine::FileEntry& file);

struct Grouped {
  std::vector<SeasonGroup> seasons;
  std::vector<Episode> extras;
};
// Seasons of uniquely numbered episodes plus extras; nothing when the files
// do not form such a series.
std::optional<Grouped> group_episodes(const std::vector<engine::FileEntry>& files);

}  // namespace lanto::media

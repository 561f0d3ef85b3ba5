// The keys of a config.toml that this build does not know, kept when the
// program writes the file again (a newer version's, or the viewer's own).
#pragma once

#include <string>

#include "config/config.hpp"

namespace lanto::config {

struct Extra {
  std::string top;       // top-level keys and tables, as TOML lines
  std::string trackers;  // keys of [trackers], indented like the known ones
};

// What of `text` lies outside the known keys; nothing when it does not parse.
Extra unknown_entries(const std::string& text);

// The file's text with the unknown entries put back.
std::string format(const Config& c, const Extra& extra);

}  // namespace lanto::config

// Swapping installed files for new ones, keeping each old one as a backup.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace lanto::update {

// For each name: target/name moves to target/name.old and source/name takes
// its place. A failure puts back every file already replaced. Names missing
// from source are skipped.
Outcome replace_files(const std::string& source, const std::string& target,
                      const std::vector<std::string>& names);

}  // namespace lanto::update

// Whole-file reads and writes with errno-based errors.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::files {

// The file's bytes; Kind::not_found when it does not exist.
Result<std::string> read(const std::string& path);
// Creates or truncates the file with the mode (before the umask) and writes data.
Outcome write(const std::string& path, const std::string& data, unsigned mode = 0666);

}  // namespace lanto::files

// Whole-file reads and writes with errno-based errors.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::files {

// The file's bytes; Kind::not_found when it does not exist.
Result<std::string> read(const std::string& path);
// Creates or truncates the file with the mode (before the umask) and writes data.
Outcome write(const std::string& path, const std::string& data, unsigned mode = 0666);
// Writes data to a new file beside `path`, flushes it and renames it over
// `path`: a reader sees the old file or the new one, never a part. The file
// gets exactly `mode`, whatever the umask; on failure the old file is untouched.
Outcome replace(const std::string& path, const std::string& data, unsigned mode);

}  // namespace lanto::files

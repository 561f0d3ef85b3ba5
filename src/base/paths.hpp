// The user's folders as XDG defines them, with the program's fall-backs.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::paths {

// $XDG_CONFIG_HOME (must be absolute), else $HOME/.config.
Result<std::string> user_config_dir();
// $XDG_CACHE_HOME (must be absolute), else $HOME/.cache.
Result<std::string> user_cache_dir();
// $TMPDIR, else "/tmp".
std::string temp_dir();

// The program's folders: "lanto" under the user's cache or configuration
// folder, under temp_dir() when that cannot be determined.
std::string program_cache_dir();
std::string program_config_dir();

// This program's executable ("/proc/self/exe"), else the name it was run by.
std::string own_executable();

// a + "/" + b, without doubling the separator.
std::string join(const std::string& a, const std::string& b);

// Creates a folder and its parents with the given mode (before umask).
Outcome make_dirs(const std::string& path, unsigned mode = 0755);

}  // namespace lanto::paths

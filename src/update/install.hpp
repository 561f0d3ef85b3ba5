// Installing a release in place of the running program, and what comes
// after: the restart and the removal of the backup.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "update/download.hpp"
#include "update/site.hpp"

namespace lanto::update {

// The folder of the running executable, symbolic links resolved.
Result<std::string> install_dir();
// The release archive's name for this platform.
Result<std::string> archive_name();

// Downloads the version's archive and its signature, checks the signature,
// unpacks the archive and swaps its "lanto/lanto" for install_dir's "lanto"
// (the old one kept as "lanto.old"). A working folder ".lanto-update-*"
// inside install_dir holds the download and is removed on every way out; on
// any failure the installed program is left as it was.
Outcome install(const Context& ctx, const Site& site, const std::string& install_dir,
                const std::string& version, const Progress& progress);

// Starts install_dir's "lanto" with "after-update", without waiting for it.
Outcome restart(const std::string& install_dir);

// Removes the backups an earlier update left in install_dir.
void cleanup(const std::string& install_dir);

}  // namespace lanto::update

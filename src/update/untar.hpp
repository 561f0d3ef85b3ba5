// Unpacking a release archive (tar.gz) into a folder, keeping every entry
// inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lanto::update {

struct UntarLimits {
  int64_t entries = 10'000;          // a release has a handful
  int64_t bytes = int64_t{1} << 30;  // unpacked, all files together
};

// Regular files and folders are unpacked; links, devices and FIFOs are
// skipped (each logged). Fails with "bad path in archive: <name>" for an
// entry outside the folder.
Outcome untar(const std::string& archive, const std::string& folder, UntarLimits limits = {});

// folder + "/" + name with "." and ".." resolved, when that lies strictly
// inside folder; absolute names are refused too.
Result<std::string> inside(const std::string& folder, std::string_view name);

// Reads the next bytes of the entry into buf; 0 at its end, -1 on error.
using EntryReader = std::function<int64_t(char* buf, size_t size)>;

// Writes one unpacked file with the permission bits plus owner read and
// write, never following a link at path.
Outcome write_file(const std::string& path, const EntryReader& read, unsigned perm);

}  // namespace lanto::update

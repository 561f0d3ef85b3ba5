// Fetching a release archive into a file, with progress and a size bound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto::update {

// The fraction of the archive received so far, 0 to 1.
using Progress = std::function<void(double)>;

// Far larger than any release: refused before it can fill the disk.
inline constexpr int64_t kMaxArchiveBytes = int64_t{512} << 20;

// GETs url into target (created or truncated). Fails with "загрузка: <status>"
// for a status other than 200, "загрузка прервалась" when fewer bytes than
// announced arrived, and refuses a body over `limit` bytes.
Outcome download(const Context& ctx, const std::string& url, const std::string& target,
                 const Progress& progress, int64_t limit = kMaxArchiveBytes);

}  // namespace lanto::update

// gzip streams in memory (zlib).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lanto::gzip {

// Decompresses every member of a gzip stream; a bad header or truncated
// stream is an error.
Result<std::string> decompress(std::string_view data);

// Compresses data as one gzip member whose header names `file_name`.
std::string compress(std::string_view data, const std::string& file_name = "");

}  // namespace lanto::gzip

// Version texts: an optional leading "v", then decimal numbers joined by ".".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanto::update {

// "v1.2.3" -> {1, 2, 3}; nullopt when any piece is not a decimal number
// ("dev", "1..2", "1.x").
std::optional<std::vector<int64_t>> parse_version(std::string_view text);

// Whether latest is newer than current, comparing from the left with missing
// numbers as 0 (1.2 equals 1.2.0). Never newer when either does not parse, so
// a development build ("dev") is never offered an update.
bool is_newer(std::string_view current, std::string_view latest);

// The version file's text: its first 64 bytes, spaces and line breaks trimmed.
std::string version_file_text(std::string_view body);

}  // namespace lanto::update

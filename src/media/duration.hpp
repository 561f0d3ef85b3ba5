// A Matroska (or WebM) file's length, from the Segment Info in its head.
#pragma once

#include <string_view>

#include "media/ebml.hpp"

namespace lanto::media {

// Seconds, read through the file's head (at most `limit` bytes); an error
// when the head is not Matroska or carries no Duration before the media data.
Result<double> duration_seconds(const ReadFn& read, int64_t limit);

// The same for a head already in memory.
Result<double> duration_seconds(std::string_view head);

}  // namespace lanto::media

// An MP4 (ISO base media) file's length, from the movie header ("mvhd" in
// "moov"), which sits at the start of a file made for streaming and at the
// end of many others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.hpp"

namespace lanto::media {

// Reads n bytes at an offset (fewer at the end of the file).
using ReadAtFn = std::function<Result<std::string>(int64_t offset, int64_t n)>;

// Seconds, from a file of `size` bytes read box by box: only box headers
// and the movie header are read. An error when the boxes do not add up or
// no movie header names a length.
Result<double> mp4_duration_seconds(const ReadAtFn& read_at, int64_t size);

}  // namespace lanto::media

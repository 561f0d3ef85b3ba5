// Reading the head of a Matroska (or WebM) file: element headers from a
// stream that never reads past a limit, and from bytes already in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lanto::media {

// Reads at most n bytes; an error of Kind::eof at the end of the data.
using ReadFn = std::function<Result<int64_t>(char* dst, int64_t n)>;

namespace ebml {

inline constexpr uint32_t kSegment = 0x18538067;
inline constexpr uint32_t kInfo = 0x1549A966;
inline constexpr uint32_t kTracks = 0x1654AE6B;
inline constexpr uint32_t kCluster = 0x1F43B675;

struct Header {
  uint32_t id = 0;
  int64_t size = 0;  // -1: unknown
};

// The body of the Segment's first top-level element with this id, read
// through the file's head. `what` names it in the error when the media data
// (a Cluster) comes first. A body claiming more than `limit` allows is
// refused before any memory is reserved for it.
Result<std::string> top_level_body(const ReadFn& read, int64_t limit, uint32_t id,
                                   std::string_view what);

// The header of the child at `off` in an element's body, `off` moved past
// it; false when it does not fit (which ends a walk of the body).
bool child_at(std::string_view body, size_t& off, Header& h);

// Unsigned and float values of a child's body; nullopt for a bad length.
std::optional<uint64_t> unsigned_value(std::string_view v);
std::optional<double> float_value(std::string_view v);

}  // namespace ebml
}  // namespace lanto::media

#include "media/duration.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lanto::media {

namespace {

constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint64_t kNanosecondsPerTick = 1'000'000;  // when the file names no scale

}  // namespace

Result<double> duration_seconds(const ReadFn& read, int64_t limit) {
  auto info = ebml::top_level_body(read, limit, ebml::kInfo, "segment info");
  if (!info) return fail(info.error());
  uint64_t scale = kNanosecondsPerTick;
  std::optional<double> ticks;
  size_t off = 0;
  ebml::Header h;
  while (ebml::child_at(*info, off, h)) {
    std::string_view v = std::string_view(*info).substr(off, static_cast<size_t>(h.size));
    off += static_cast<size_t>(h.size);
    if (h.id == kTimestampScale) scale = ebml::unsigned_value(v).value_or(0);
    if (h.id == kDuration) ticks = ebml::float_value(v);
  }
  double seconds = ticks ? *ticks * static_cast<double>(scale) / 1e9 : 0;
  // NaN, infinities and nonsense lengths say nothing about the file.
  if (!ticks || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e7)
    return fail("no duration in the segment info", Kind::invalid);
  return seconds;
}

Result<double> duration_seconds(std::string_view head) {
  size_t pos = 0;
  return duration_seconds(
      [head, &pos](char* dst, int64_t n) -> Result<int64_t> {
        if (pos >= head.size()) return fail("EOF", Kind::eof);
        size_t take = std::min(static_cast<size_t>(n), head.size() - pos);
        std::memcpy(dst, head.data() + pos, take);
        pos += take;
        return static_cast<int64_t>(take);
      },
      static_cast<int64_t>(head.size()));
}

}  // namespace lanto::media

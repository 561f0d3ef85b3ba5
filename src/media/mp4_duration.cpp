#include "media/mp4_duration.hpp"

namespace lanto::media {

namespace {

constexpr int kMostBoxes = 256;  // a walk this long is not a real file's

uint64_t be(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

struct Box {
  std::string type;
  int64_t body = 0;  // where its body starts
  int64_t end = 0;
};

// The box whose header is at `at`, inside [.., limit).
Result<Box> box_at(const ReadAtFn& read_at, int64_t at, int64_t limit) {
  auto h = read_at(at, 16);
  if (!h) return fail(h.error());
  if (h->size() < 8) return fail("mp4: a box header is cut short");
  Box b;
  b.type = h->substr(4, 4);
  uint64_t size = be(*h, 0, 4);
  b.body = at + 8;
  if (size == 1) {  // a 64-bit size follows the type
    if (h->size() < 16) return fail("mp4: a box header is cut short");
    size = be(*h, 8, 8);
    b.body = at + 16;
  } else if (size == 0) {  // up to the end
    size = static_cast<uint64_t>(limit - at);
  }
  if (size < static_cast<uint64_t>(b.body - at) || size > static_cast<uint64_t>(limit - at))
    return fail("mp4: a box does not fit its parent");
  b.end = at + static_cast<int64_t>(size);
  return b;
}

// The first child box of that type in [from, to).
Result<Box> find_box(const ReadAtFn& read_at, int64_t from, int64_t to, const std::string& type) {
  int64_t at = from;
  for (int n = 0; at < to && n < kMostBoxes; ++n) {
    auto b = box_at(read_at, at, to);
    if (!b) return fail(b.error());
    if (b->type == type) return b;
    at = b->end;
  }
  return fail("mp4: no " + type + " box");
}

}  // namespace

Result<double> mp4_duration_seconds(const ReadAtFn& read_at, int64_t size) {
  auto moov = find_box(read_at, 0, size, "moov");
  if (!moov) return fail(moov.error());
  auto mvhd = find_box(read_at, moov->body, moov->end, "mvhd");
  if (!mvhd) return fail(mvhd.error());
  auto h = read_at(mvhd->body, 32);
  if (!h || h->empty()) return fail("mp4: the movie header is cut short");
  bool wide = (*h)[0] == 1;  // version 1: 64-bit times
  size_t need = wide ? 32 : 20;
  if (h->size() < need || mvhd->end - mvhd->body < static_cast<int64_t>(need))
    return fail("mp4: the movie header is cut short");
  uint64_t scale = be(*h, wide ? 20 : 12, 4);
  uint64_t duration = be(*h, wide ? 24 : 16, wide ? 8 : 4);
  bool unknown = duration == (wide ? ~uint64_t{0} : uint64_t{0xFFFFFFFF});
  if (scale == 0 || duration == 0 || unknown) return fail("mp4: the movie header names no length");
  return static_cast<double>(duration) / static_cast<double>(scale);
}

}  // namespace lanto::media

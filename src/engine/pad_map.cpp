#include "engine/pad_map.hpp"

#include <algorithm>

namespace lanto::engine {

int64_t PieceLayout::real_bytes() const {
  int64_t n = stored;
  for (const ByteSpan& p : inner_pads) n -= p.size();
  return n;
}

PadMap::PadMap(std::vector<ByteSpan> pads) {
  std::erase_if(pads, [](const ByteSpan& p) { return p.end <= p.first; });
  std::sort(pads.begin(), pads.end(),
            [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
  for (const ByteSpan& p : pads) {
    if (!pads_.empty() && p.first <= pads_.back().end) {
      pads_.back().end = std::max(pads_.back().end, p.end);
    } else {
      pads_.push_back(p);
    }
  }
}

PieceLayout PadMap::layout(int64_t first, int64_t size) const {
  PieceLayout out{size, size, {}};
  const int64_t end = first + size;
  // The first pad that ends after the piece starts.
  auto it = std::upper_bound(pads_.begin(), pads_.end(), first,
                             [](int64_t at, const ByteSpan& p) { return at < p.end; });
  std::vector<ByteSpan> inside;
  for (; it != pads_.end() && it->first < end; ++it)
    inside.push_back({std::max(it->first, first) - first, std::min(it->end, end) - first});
  // A pad that reaches the piece's end is not stored at all.
  if (!inside.empty() && inside.back().end == size) {
    out.stored = inside.back().first;
    inside.pop_back();
  }
  out.inner_pads = std::move(inside);
  return out;
}

}  // namespace lanto::engine

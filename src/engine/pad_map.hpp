// Where a torrent's pad files lie (BEP 47). Pad bytes are zeros that no peer
// sends: the store keeps none of them and serves and hashes them as zeros.
#pragma once

#include <cstdint>
#include <vector>

namespace lanto::engine {

// Bytes first <= b < end of the torrent.
struct ByteSpan {
  int64_t first = 0;
  int64_t end = 0;
  int64_t size() const { return end - first; }
  bool operator==(const ByteSpan&) const = default;
};

// One piece as the store holds it: bytes from its start to its last real
// byte (a pad file at its end costs nothing), and the pad bytes inside that
// stretch, relative to the piece, which stay zeros.
struct PieceLayout {
  int64_t size = 0;    // the piece's length in the torrent
  int64_t stored = 0;  // bytes held: up to and with the last real byte
  std::vector<ByteSpan> inner_pads;
  int64_t real_bytes() const;
};

class PadMap {
 public:
  PadMap() = default;
  // Spans of the torrent's pad files, in any order; empty ones are ignored,
  // touching or overlapping ones merged.
  explicit PadMap(std::vector<ByteSpan> pads);
  bool empty() const { return pads_.empty(); }
  // The layout of the piece that starts at `first` and is `size` bytes long.
  PieceLayout layout(int64_t first, int64_t size) const;

 private:
  std::vector<ByteSpan> pads_;  // sorted, disjoint, not touching
};

}  // namespace lanto::engine

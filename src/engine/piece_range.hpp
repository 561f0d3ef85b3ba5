// Piece ranges and the protected windows around readers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/info_hash.hpp"

namespace lanto::engine {

// Pieces first <= index < end.
struct PieceRange {
  int64_t first = 0;
  int64_t end = 0;
  bool contains(int64_t i) const { return i >= first && i < end; }
  bool operator==(const PieceRange&) const = default;
};

// Protected ranges per torrent, keyed by the store's key of each.
using ProtectedMap = std::map<InfoHash, std::vector<PieceRange>>;

// One reader as the window arithmetic sees it.
struct ReaderSpot {
  int64_t file_offset;  // the file's first byte in the torrent
  int64_t pos;          // the reader's position in the file
};

// The read-ahead each reader gets when `readers` readers share the store:
// min(readahead, capacity / (2 * readers)).
int64_t window_ahead(int64_t readahead, int64_t capacity, int64_t readers);
// How far ahead of a reader pieces are requested after it has read `consumed`
// bytes: four times that, at least two pieces, at most `ahead`.
int64_t requested_ahead(int64_t ahead, int64_t consumed, int64_t piece_length);
// The store's room per open torrent for wishes beyond the readers' windows
// (which take at most 5/8 of it): a quarter of the capacity, shared.
int64_t extra_room(int64_t capacity, int64_t torrents);
// min(ahead / 4, 32 MiB): how far behind a reader pieces stay protected.
int64_t window_back(int64_t ahead);
// The pieces around one reader: from max(P - back, file offset) to P + ahead.
PieceRange protected_range(const ReaderSpot& r, int64_t piece_length, int64_t ahead, int64_t back);

}  // namespace lanto::engine

// What one torrent's readers want of the library: piece priorities, and
// deadlines when a reader jumped. A pure function of the readers and of what
// the library was told before, so that every rule has a table test; the
// engine sends the result.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "engine/piece_range.hpp"

namespace lanto::engine {

struct WishReader {
  int64_t file_offset = 0;  // the file's first byte in the torrent
  int64_t pos = 0;          // the reader's position in the file
  int64_t size = 0;         // the file's size
  int64_t consumed = 0;     // bytes the reader has read so far
  bool fresh = false;       // a new reader (a player's next range request)
};

// Where a reader closed: a short stretch there stays wanted.
struct LingerSpot {
  int64_t at;   // absolute byte position in the torrent
  int64_t end;  // end of the reader's file, absolute
  int64_t len;  // bytes wanted from `at`
};

struct WishInput {
  int num_pieces = 0;
  int64_t piece_length = 1;
  int64_t ahead = 1;  // each reader's full read-ahead
  std::vector<WishReader> readers;
  std::vector<LingerSpot> lingering;
  // Where the last reader stopped (absolute), when one did. A torrent left
  // wanting nothing tells its peers it is not interested, and they choke it:
  // a player's next request, a moment later, would then wait for them to
  // unchoke it again (seconds, with most seeders). So a short stretch of
  // missing pieces from there stays wanted, at the lowest grade, behind
  // everything the readers want.
  std::optional<int64_t> keep_from;
  // The torrent's first and last piece stay wanted (players read both ends
  // first), at the lowest grade.
  bool ends = false;
  // Bytes the store can hold for wishes beyond the readers' windows (the
  // ends, the lingering stretches, the pieces that keep peers interested),
  // spent in that order. Every wanted piece is spared by eviction, so what
  // is wanted must fit the store.
  int64_t extra = std::numeric_limits<int64_t>::max();
  // What the library was last told.
  std::vector<std::uint8_t> told_prio;
  std::set<int> told_deadlines;
  // Whether the store holds the piece whole.
  std::function<bool(int)> complete;
};

struct Wishes {
  std::vector<std::uint8_t> prio;  // per piece, 0 for unwanted
  bool send_prio = false;          // prio differs from what the library was told
  bool jumped = false;             // a reader moved outside what was being fetched
  bool clear_deadlines = false;    // before the priorities
  std::vector<int> deadlines;      // pieces that get a deadline now, before the priorities
};

Wishes decide_wishes(const WishInput& in);

// The runs of wanted pieces (priority above 0), which eviction spares.
std::vector<PieceRange> wanted_runs(const std::vector<std::uint8_t>& prio);

}  // namespace lanto::engine

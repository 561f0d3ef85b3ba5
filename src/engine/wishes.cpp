#include "engine/detail/wishes.hpp"

#include <algorithm>

#include "engine/piece_range.hpp"

namespace lanto::engine {

namespace {

std::uint8_t window_grade(int64_t pieces_ahead, int64_t piece_length) {
  if (pieces_ahead < 3) return static_cast<std::uint8_t>(7 - pieces_ahead);
  int64_t bytes = pieces_ahead * piece_length;
  if (bytes < (8LL << 20)) return 4;
  return bytes < (32LL << 20) ? 3 : 2;
}

// What is left of the store's room for wishes beyond the readers' windows.
class Extra {
 public:
  Extra(int64_t bytes, int64_t piece_length) : left_(bytes), plen_(piece_length) {}
  // Takes one piece's room; false when the store has none left.
  bool take() {
    if (left_ < plen_) return false;
    left_ -= plen_;
    return true;
  }

 private:
  int64_t left_;
  int64_t plen_;
};

// Wants piece i at `grade` unless something wants it more; room is taken
// only for a piece not wanted yet.
bool want_extra(std::vector<std::uint8_t>& prio, int64_t i, std::uint8_t grade, Extra& room) {
  auto& slot = prio[static_cast<size_t>(i)];
  if (slot >= grade) return true;
  if (slot == 0 && !room.take()) return false;
  slot = grade;
  return true;
}

// Wants the first missing pieces that nothing else wants, from `from` on
// (else from the start), at the lowest grade: at least two, and 2 MiB, as
// far as the store has room. They are asked for after everything else, so
// they outlast the pieces that the readers wait for.
void keep_interest(const WishInput& in, int64_t from, int64_t piece_length,
                   std::vector<std::uint8_t>& prio, Extra& room) {
  const int n = static_cast<int>(prio.size());
  int left =
      static_cast<int>(std::max<int64_t>(2, (2LL << 20) / std::max<int64_t>(piece_length, 1)));
  int start = static_cast<int>(std::clamp<int64_t>(from, 0, std::max(n - 1, 0)));
  for (int k = 0; k < n && left > 0; ++k) {
    auto i = static_cast<size_t>((start + k) % n);
    if (prio[i] == 0 && !in.complete(static_cast<int>(i))) {
      if (!room.take()) return;
      prio[i] = 1;
      --left;
    }
  }
}

}  // namespace

// Every reader wants its read-ahead window in falling priority from its
// position: 7, 6 and 5 for its next three pieces, then 4 up to 8 MiB ahead, 3
// up to 32 MiB and 2 beyond. The library picks every piece of a higher
// priority before any of a lower one, and pieces of one priority in random
// order: the grading fetches the next bytes first, and a window grown long
// spends little on its far end while several streams share the swarm. The
// window grows with what the reader has read (requested_ahead): requests
// once sent are not taken back when a reader goes, and a seeking player's
// next piece would queue behind a whole window of them at the peer. One
// deadline, on the reader's own piece, cancels requests the library queued
// for other pieces.
Wishes decide_wishes(const WishInput& in) {
  Wishes w;
  w.prio.assign(static_cast<size_t>(std::max(in.num_pieces, 0)), 0);
  const int64_t plen = std::max<int64_t>(in.piece_length, 1);
  std::set<int> urgent, fresh;
  for (const WishReader& r : in.readers) {
    int64_t p = r.file_offset + r.pos;
    int64_t file_end = r.file_offset + r.size;
    if (p >= file_end) continue;
    int64_t first = p / plen;
    int64_t want = requested_ahead(std::max<int64_t>(in.ahead, 1), r.consumed, plen);
    int64_t last = std::min(p + want, file_end - 1) / plen;
    for (int64_t i = first; i <= last && i < in.num_pieces; ++i) {
      auto grade = window_grade(i - first, plen);
      auto& slot = w.prio[static_cast<size_t>(i)];
      slot = std::max(slot, grade);
    }
    urgent.insert(static_cast<int>(first));
    if (r.fresh) fresh.insert(static_cast<int>(first));
  }
  // Beyond the readers' windows, as far as the store has room.
  Extra room(in.extra, plen);
  if (in.ends && in.num_pieces > 0) {
    if (want_extra(w.prio, 0, 1, room)) want_extra(w.prio, in.num_pieces - 1, 1, room);
  }
  for (const LingerSpot& s : in.lingering) {
    int64_t last = std::min(s.at + s.len, s.end - 1) / plen;
    bool fits = true;
    for (int64_t i = s.at / plen; fits && i <= last && i < in.num_pieces; ++i)
      fits = want_extra(w.prio, i, 2, room);
  }
  if (in.keep_from) keep_interest(in, *in.keep_from / plen, plen, w.prio, room);
  // A reader that moved inside the window it was already fetching needs no
  // deadline: setting one cancels the requests queued for the rest of the
  // window, which would stall a sequential read at every piece.
  for (int p : urgent) {
    bool known =
        static_cast<size_t>(p) < in.told_prio.size() && in.told_prio[static_cast<size_t>(p)] > 0;
    w.jumped = w.jumped || !known;
  }
  // A new reader whose piece has not arrived jumped too, even into a window
  // a closed reader left behind.
  for (int p : fresh) w.jumped = w.jumped || !in.complete(p);

  w.clear_deadlines = w.jumped && !in.told_deadlines.empty();
  w.send_prio = w.prio != in.told_prio;
  if (w.jumped) {
    for (int p : urgent) {
      bool told = !w.clear_deadlines && in.told_deadlines.count(p) > 0;
      if (!told && !in.complete(p)) w.deadlines.push_back(p);
    }
  }
  return w;
}

std::vector<PieceRange> wanted_runs(const std::vector<std::uint8_t>& prio) {
  std::vector<PieceRange> out;
  const auto n = static_cast<int64_t>(prio.size());
  for (int64_t i = 0; i < n; ++i) {
    if (prio[static_cast<size_t>(i)] == 0) continue;
    if (!out.empty() && out.back().end == i) {
      out.back().end = i + 1;
    } else {
      out.push_back({i, i + 1});
    }
  }
  return out;
}

}  // namespace lanto::engine

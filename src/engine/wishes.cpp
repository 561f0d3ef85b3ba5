#include "engine/detail/wishes.hpp"

#include <algorithm>

#include "engine/piece_range.hpp"

namespace lanto::engine {

namespace {

// Unless some missing piece is wanted already, wants the first missing one
// from `from` on (else from the start) at the lowest grade.
void keep_interest(const WishInput& in, int64_t from, std::vector<std::uint8_t>& prio) {
  const int n = static_cast<int>(prio.size());
  for (int i = 0; i < n; ++i)
    if (prio[static_cast<size_t>(i)] > 0 && !in.complete(i)) return;
  int start = static_cast<int>(std::clamp<int64_t>(from, 0, std::max(n - 1, 0)));
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    if (!in.complete(i)) {
      prio[static_cast<size_t>(i)] = std::max<std::uint8_t>(prio[static_cast<size_t>(i)], 1);
      return;
    }
  }
}

}  // namespace

// Every reader wants its read-ahead window, in falling priority from its
// position (7, 6, 5, then 4): the library picks pieces of one priority in
// random order, so the grading is what fetches the next bytes first. The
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
      auto grade = static_cast<std::uint8_t>(std::max<int64_t>(4, 7 - (i - first)));
      auto& slot = w.prio[static_cast<size_t>(i)];
      slot = std::max(slot, grade);
    }
    urgent.insert(static_cast<int>(first));
    if (r.fresh) fresh.insert(static_cast<int>(first));
  }
  for (const LingerSpot& s : in.lingering) {
    int64_t last = std::min(s.at + s.len, s.end - 1) / plen;
    for (int64_t i = s.at / plen; i <= last && i < in.num_pieces; ++i) {
      auto& slot = w.prio[static_cast<size_t>(i)];
      slot = std::max<std::uint8_t>(slot, 4);
    }
  }
  if (in.keep_from) keep_interest(in, *in.keep_from / plen, w.prio);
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

}  // namespace lanto::engine

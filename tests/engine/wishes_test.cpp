/*
 * Checks how decide_wishes turns the readers' positions, and what the library was told before,
 * into a grade per piece, deadlines and flags for what to send. input() and at() build a torrent
 * of ten 1 MiB pieces, and the table rows vary the rest. Later tests add wishes beside the
 * readers' windows: stretches left by closed readers, pieces that keep peers interested and the
 * two ends, bounded by the store's room. Last, wanted_runs folds a grade list into ranges.
 */
#include "engine/detail/wishes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace lanto::engine {
namespace {

constexpr int64_t kPiece = 1 << 20;

using Prio = std::vector<std::uint8_t>;

// Ten pieces of one file; `told` is what the library heard before.
WishInput input(std::vector<WishReader> readers, Prio told_prio = {},
                std::set<int> told_deadlines = {}, std::set<int> complete = {}) {
  WishInput in;
  in.num_pieces = 10;
  in.piece_length = kPiece;
  in.ahead = 8 * kPiece;
  in.readers = std::move(readers);
  in.told_prio = std::move(told_prio);
  in.told_deadlines = std::move(told_deadlines);
  // Captures the set by value, because the predicate is called after this function's parameter is
  // gone.
  in.complete = [complete](int p) { return complete.count(p) > 0; };
  return in;
}

// The one file covers all ten pieces, so a pos of 10 * kPiece stands at its end.
WishReader at(int64_t pos, int64_t consumed = 0, bool fresh = false) {
  return {0, pos, 10 * kPiece, consumed, fresh};
}

TEST(DecideWishes, Table) {
  const Prio first3 = {7, 6, 5, 0, 0, 0, 0, 0, 0, 0};
  const Prio from4 = {0, 0, 0, 0, 7, 6, 5, 0, 0, 0};
  struct Case {
    const char* name;
    WishInput in;
    Prio prio;
    bool send_prio, jumped, clear;
    std::vector<int> deadlines;
  };
  // In these rows a reader jumps when its piece had no grade in told_prio, or when it is fresh and
  // the piece has not arrived. At 4 MiB, piece 4 was told 0: a jump, and the old deadline on piece
  // 0 is cleared. At 1 MiB + 5, piece 1 already had a 6, so only the grades are sent.
  const Case cases[] = {
      {"a first reader: graded window, a deadline on its piece",
       input({at(0)}),
       first3,
       true,
       true,
       false,
       {0}},
      {"the same wishes again: nothing to send",
       input({at(0)}, first3, {0}),
       first3,
       false,
       false,
       false,
       {}},
      {"moving inside the window asked for: no deadline",
       input({at(kPiece + 5)}, first3, {0}),
       {0, 7, 6, 5, 0, 0, 0, 0, 0, 0},
       true,
       false,
       false,
       {}},
      {"a jump clears the old deadlines first",
       input({at(4 * kPiece)}, first3, {0}),
       from4,
       true,
       true,
       true,
       {4}},
      {"the window grows with what was read",
       input({at(0, 2 * kPiece)}, first3, {0}),
       {7, 6, 5, 4, 4, 4, 4, 4, 3, 0},
       true,
       false,
       false,
       {}},
      {"a new reader whose piece has not arrived jumped",
       input({at(kPiece, 0, true)}, first3, {}),
       {0, 7, 6, 5, 0, 0, 0, 0, 0, 0},
       true,
       true,
       false,
       {1}},
      {"a new reader whose piece is here did not",
       input({at(kPiece, 0, true)}, first3, {}, {1}),
       {0, 7, 6, 5, 0, 0, 0, 0, 0, 0},
       true,
       false,
       false,
       {}},
      {"a piece already whole gets no deadline",
       input({at(4 * kPiece)}, {}, {}, {4}),
       from4,
       true,
       true,
       false,
       {}},
      {"a reader at the end of its file wants nothing",
       input({at(10 * kPiece)}, first3),
       Prio(10, 0),
       true,
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    Wishes w = decide_wishes(c.in);
    EXPECT_EQ(w.prio, c.prio) << c.name;
    EXPECT_EQ(w.send_prio, c.send_prio) << c.name;
    EXPECT_EQ(w.jumped, c.jumped) << c.name;
    EXPECT_EQ(w.clear_deadlines, c.clear) << c.name;
    EXPECT_EQ(w.deadlines, c.deadlines) << c.name;
  }
}

TEST(DecideWishes, ClosedReadersLeaveAStretchAtTheLowestGrade) {
  WishInput in = input({at(6 * kPiece)});
  // Starts at 1 MiB and reaches 2 MiB further, to offset 3 MiB; the piece holding that offset
  // counts too, hence three pieces.
  in.lingering = {{kPiece, 10 * kPiece, 2 * kPiece}};  // pieces 1..3
  Wishes w = decide_wishes(in);
  // Closed readers grade pieces but set no deadline; piece 6 belongs to the open reader.
  EXPECT_EQ(w.prio, (Prio{0, 2, 2, 2, 0, 0, 7, 6, 5, 0}));
  EXPECT_EQ(w.deadlines, std::vector<int>{6});
}

TEST(DecideWishes, MissingPiecesFromWhereTheLastReaderStoppedKeepPeersInterested) {
  struct Case {
    const char* name;
    std::vector<WishReader> readers;
    std::set<int> complete;
    int64_t keep_from;
    Prio prio;
  };
  // The search goes forward from keep_from, skips pieces that are whole or in a reader's window,
  // and stops after two. With 3 and 4 whole it takes 5 and 6; from 10 MiB it starts over at piece
  // 0, which is whole, and takes 1 and 2.
  const Case cases[] = {
      {"the next two missing pieces", {}, {3, 4}, 3 * kPiece, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"stopped at the end of the file: from the start",
       {},
       {0, 9},
       10 * kPiece,
       {0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      // The readers' pieces may all arrive before the next decision.
      {"beside a reader's window, not in it",
       {at(2 * kPiece)},
       {},
       2 * kPiece,
       {0, 0, 7, 6, 5, 1, 1, 0, 0, 0}},
      {"every piece here: nothing to want", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, Prio(10, 0)},
  };
  for (const Case& c : cases) {
    WishInput in = input(c.readers, {}, {}, c.complete);
    in.keep_from = c.keep_from;
    EXPECT_EQ(decide_wishes(in).prio, c.prio) << c.name;
  }
}

TEST(DecideWishes, WishesBeyondTheReadersFitTheStoresRoom) {
  // The ends first, then the lingering stretches, then the pieces that keep
  // the peers interested, each as far as the room goes; the readers' own
  // windows are not part of it.
  struct Case {
    const char* name;
    int64_t extra;
    Prio prio;
  };
  // With room for four, ends 0 and 9 take two and lingering pieces 1 and 2 the others, so piece 3
  // goes without. Room is spent in whole pieces: kPiece - 1 gives the same as 0.
  const Case cases[] = {
      {"room for all", 100 * kPiece, {1, 2, 2, 2, 0, 0, 7, 6, 5, 1}},
      {"room for the ends and two lingering pieces", 4 * kPiece, {1, 2, 2, 0, 0, 0, 7, 6, 5, 1}},
      {"room for one end", kPiece, {1, 0, 0, 0, 0, 0, 7, 6, 5, 0}},
      {"less than a piece: the readers' windows alone", kPiece - 1, {0, 0, 0, 0, 0, 0, 7, 6, 5, 0}},
      {"none", 0, {0, 0, 0, 0, 0, 0, 7, 6, 5, 0}},
  };
  for (const Case& c : cases) {
    WishInput in = input({at(6 * kPiece)});
    in.ends = true;
    in.lingering = {{kPiece, 10 * kPiece, 2 * kPiece}};  // pieces 1..3
    in.extra = c.extra;
    EXPECT_EQ(decide_wishes(in).prio, c.prio) << c.name;
  }
  WishInput keep = input({}, {}, {}, {0, 9});
  keep.ends = true;
  keep.keep_from = 4 * kPiece;
  keep.extra = 3 * kPiece;  // the two ends are here already: they take room too
  // One piece of room is left after the ends, so the search from piece 4 gets 4 but not 5.
  EXPECT_EQ(decide_wishes(keep).prio, (Prio{1, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(WantedRuns, Table) {
  struct Case {
    Prio prio;
    std::vector<PieceRange> runs;
  };
  // Ranges are half open and different grades join: 7 and 6 at pieces 0 and 1 make {0, 2}. A run
  // still open at the end of the list is closed there, as {6, 7}.
  const Case cases[] = {
      {{}, {}},
      {{0, 0, 0}, {}},
      {{7, 6, 0, 1, 0, 0, 2}, {{0, 2}, {3, 4}, {6, 7}}},
      {{1, 1, 1}, {{0, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(wanted_runs(c.prio), c.runs);
}

}  // namespace
}  // namespace lanto::engine

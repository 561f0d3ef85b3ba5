// What a peer owes for the cancels sent to it.
#include <gtest/gtest.h>

#include "engine/detail/cancel_watch.hpp"

namespace lanto::engine {

// Replays each row on its own tracker and asks for the verdict at check_at. The rows pin a limit
// of 3 s, counted from the cancel or from a later block: with a cancel at 0 ms and another block
// at 2500 ms, 4 s is still in time and 5500 ms is overdue.
TEST(UnansweredCancels, Table) {
  using namespace std::chrono_literals;
  // Neighbouring 16 KiB blocks of one piece that differ only in start, so a block b must not pass
  // for the answer to a cancel of a.
  const lt::peer_request a{lt::piece_index_t(1), 0, 16384}, b{lt::piece_index_t(1), 16384, 16384};
  enum Op { cancel, piece, reject };
  struct Step {
    Op op;
    lt::peer_request r;
    std::chrono::milliseconds at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::chrono::milliseconds check_at;
    bool overdue;
  };
  // Reaching the limit exactly counts as overdue: in the stale reject row a is cancelled at 1 s
  // and checked at 4 s.
  const Case cases[] = {
      {"nothing cancelled", {}, 10s, false},
      {"unanswered, not yet", {{cancel, a, 0ms}}, 2900ms, false},
      {"unanswered past the limit", {{cancel, a, 0ms}}, 3s, true},
      {"answered with the block", {{cancel, a, 0ms}, {piece, a, 500ms}}, 10s, false},
      {"answered with a reject", {{cancel, a, 0ms}, {reject, a, 500ms}}, 10s, false},
      // A slow peer may still be sending what it queued before the cancel.
      {"other blocks still coming", {{cancel, a, 0ms}, {piece, b, 2500ms}}, 4s, false},
      {"other blocks stopped coming", {{cancel, a, 0ms}, {piece, b, 2500ms}}, 5500ms, true},
      // No fast extension: the library rejects it itself just before the cancel.
      {"rejected by the library", {{reject, a, 0ms}, {cancel, a, 0ms}}, 10s, false},
      {"a stale reject settles nothing later",
       {{reject, a, 0ms}, {cancel, b, 0ms}, {piece, b, 0ms}, {cancel, a, 1s}},
       4s,
       true},
      {"the oldest unanswered decides",
       {{cancel, a, 0ms}, {cancel, b, 2s}, {piece, a, 2500ms}},
       4500ms,
       false},
  };
  const auto t0 = UnansweredCancels::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    UnansweredCancels owed;
    for (const Step& s : c.steps) {
      if (s.op == cancel) owed.cancel_sent(s.r, t0 + s.at);
      if (s.op == piece) owed.answered(s.r, t0 + s.at);
      if (s.op == reject) owed.rejected(s.r, t0 + s.at);
    }
    EXPECT_EQ(owed.overdue(t0 + c.check_at), c.overdue) << c.name;
    // Reporting an overdue cancel also forgets it, so asking again ten seconds later must give
    // false. The verdict above is therefore asked for just once.
    if (c.overdue) {
      EXPECT_FALSE(owed.overdue(t0 + c.check_at + 10s)) << c.name << ": forgotten";
    }
  }
}

// The calls carry a time but no block, so answers are matched to requests by number: two requests
// and one answer still leave one owed. The limit is 10 s from the last answer, here 9 s, so 18 s
// passes and 19 s is overdue.
TEST(UnansweredRequests, Table) {
  using namespace std::chrono_literals;
  enum Op { request, answer, choke };
  struct Case {
    const char* name;
    std::vector<std::pair<Op, std::chrono::milliseconds>> steps;
    std::chrono::milliseconds check_at;
    bool overdue;
  };
  const Case cases[] = {
      {"nothing asked", {}, 60s, false},
      {"asked, not yet", {{request, 0ms}}, 9900ms, false},
      {"asked, nothing back", {{request, 0ms}}, 10s, true},
      {"every request answered",
       {{request, 0ms}, {request, 0ms}, {answer, 1s}, {answer, 2s}},
       60s,
       false},
      // A slow peer that still sends blocks is kept.
      {"slow but answering", {{request, 0ms}, {request, 0ms}, {answer, 9s}}, 18s, false},
      {"stopped answering", {{request, 0ms}, {request, 0ms}, {answer, 9s}}, 19s, true},
      {"the wait starts at the first request",
       {{request, 0ms}, {answer, 1s}, {request, 30s}},
       39s,
       false},
      {"a choke ends what was asked", {{request, 0ms}, {choke, 1s}}, 60s, false},
  };
  const auto t0 = UnansweredRequests::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    UnansweredRequests asked;
    for (auto [op, at] : c.steps) {
      if (op == request) asked.sent(t0 + at);
      if (op == answer) asked.heard(t0 + at);
      if (op == choke) asked.choked();
    }
    EXPECT_EQ(asked.overdue(t0 + c.check_at), c.overdue) << c.name;
  }
}

}  // namespace lanto::engine

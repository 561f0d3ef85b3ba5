#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "engine/mem_store.hpp"
#include "engine/piece_range.hpp"

namespace lanto::engine {

constexpr int64_t kMiB = 1 << 20;
const InfoHash kA = *InfoHash::from_hex(std::string(40, 'a'));
const InfoHash kB = *InfoHash::from_hex(std::string(40, 'b'));

// Writes whole pieces of 1 MiB and marks them complete.
void fill(MemStore& s, const InfoHash& hash, int first, int count, bool complete = true) {
  std::vector<char> block(kBlockSize, 'x');
  for (int p = first; p < first + count; ++p) {
    for (int off = 0; off < kMiB; off += kBlockSize)
      s.write(hash, p, off, block.data(), kBlockSize);
    if (complete) s.mark_complete(hash, p);
  }
}

TEST(MemStore, EvictsLeastRecentlyUsedDownToNinetyPercent) {
  auto s = MemStore::create(100 * kMiB, false);
  s->set_protected(nullptr);
  s->open_torrent(kA, 200 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 0, 120);
  // Read pieces 0..9 again: they become the most recently used.
  char b[16];
  for (int p = 0; p < 10; ++p) ASSERT_TRUE(s->read_complete(kA, p, 0, b, sizeof b));
  s->evict();
  EXPECT_LE(s->used_bytes(), 90 * kMiB);
  EXPECT_GE(s->used_bytes(), 89 * kMiB);
  for (int p = 0; p < 10; ++p) EXPECT_TRUE(s->complete(kA, p)) << p;
  EXPECT_FALSE(s->complete(kA, 10));
  EXPECT_FALSE(s->complete(kA, 39));
  EXPECT_TRUE(s->complete(kA, 119));
}

TEST(MemStore, SparesProtectedAndIncompletePieces) {
  auto s = MemStore::create(10 * kMiB, false);
  s->open_torrent(kA, 100 * kMiB, static_cast<int>(kMiB));
  s->set_protected([] { return ProtectedMap{{kA, {PieceRange{0, 4}}}}; });
  fill(*s, kA, 0, 4);                      // old but protected
  fill(*s, kA, 4, 3, /*complete=*/false);  // in flight
  fill(*s, kA, 7, 13);
  std::vector<int> told;
  s->set_on_evicted([&](const InfoHash& h, const std::vector<int>& pieces) {
    EXPECT_EQ(h, kA);
    told = pieces;
  });
  s->evict();
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(s->complete(kA, p));
  for (int p = 4; p < 7; ++p) EXPECT_NE(s->whole_piece(kA, p), nullptr) << "incomplete kept";
  EXPECT_LE(s->used_bytes(), 9 * kMiB);
  EXPECT_EQ(told.size(), 11u);
  // Complete now: the four protected pieces and the two most recent (18, 19).
  EXPECT_EQ(s->incomplete_pieces(kA).size(), 94u);

  // Only an evicted piece counts as evicted (the library must be made to
  // fetch it again); one being written, or never written, does not.
  EXPECT_TRUE(s->evicted(kA, 7));
  EXPECT_EQ(s->piece_state(kA, 7).blocks_written, 0);
  EXPECT_FALSE(s->evicted(kA, 4));
  EXPECT_EQ(s->piece_state(kA, 4).blocks_written, s->piece_state(kA, 4).blocks);
  EXPECT_FALSE(s->piece_state(kA, 4).complete);
  EXPECT_FALSE(s->evicted(kA, 50));
  EXPECT_TRUE(s->piece_state(kA, 0).complete);
  std::vector<char> block(kBlockSize, 'y');
  s->write(kA, 7, 0, block.data(), kBlockSize);  // fetched again
  EXPECT_FALSE(s->evicted(kA, 7));
  EXPECT_EQ(s->piece_state(kA, 7).blocks_written, 1);
  s->clear_piece(kA, 8);  // a failed hash check: the library knows it lacks the piece
  EXPECT_FALSE(s->evicted(kA, 8));

  // A piece the library has verified but whose completion was not passed on
  // is confirmed when every block is here, and only then.
  EXPECT_TRUE(s->confirm_complete(kA, 4));
  EXPECT_TRUE(s->complete(kA, 4));
  EXPECT_FALSE(s->confirm_complete(kA, 7)) << "one block of sixty-four";
  EXPECT_FALSE(s->confirm_complete(kA, 50)) << "never written";
  EXPECT_FALSE(s->complete(kA, 7));
}

// A re-added torrent may fetch a piece the store holds verified. Dropping it
// half-way would leave the library hashing a short piece and banning the
// peer that sent it: it is spared until its check passes or fails.
TEST(MemStore, AVerifiedPieceWrittenAgainIsSparedUntilItsCheck) {
  auto s = MemStore::create(4 * kMiB, false);
  s->set_protected(nullptr);
  s->open_torrent(kA, 100 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 0, 6);
  std::vector<char> block(kBlockSize, 'x');
  s->write(kA, 0, 0, block.data(), kBlockSize);  // the oldest, written again
  s->write(kA, 1, 0, block.data(), kBlockSize);
  char b[16];
  for (int p = 2; p < 6; ++p) ASSERT_TRUE(s->read_complete(kA, p, 0, b, sizeof b));  // newer
  s->evict();
  EXPECT_TRUE(s->complete(kA, 0)) << "being written again";
  EXPECT_TRUE(s->complete(kA, 1)) << "being written again";
  EXPECT_FALSE(s->complete(kA, 2));
  EXPECT_NE(s->whole_piece(kA, 0), nullptr) << "whole for its check";

  // The check decides: a pass makes it evictable again, a failure drops it.
  s->mark_complete(kA, 0);
  s->clear_piece(kA, 1);
  fill(*s, kA, 6, 3);
  s->evict();
  EXPECT_FALSE(s->complete(kA, 0));
  EXPECT_FALSE(s->complete(kA, 1));
  EXPECT_LE(s->used_bytes(), 4 * kMiB * 9 / 10);

  // A re-add's new storage starts with no piece being written.
  s->write(kA, 8, 0, block.data(), kBlockSize);
  s->open_torrent(kA, 100 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 10, 4);
  s->evict();
  EXPECT_FALSE(s->complete(kA, 8));
}

// The protected ranges are asked for before the store's lock is taken; a
// piece completed meanwhile may be the next piece of a reader those ranges
// did not yet show there. It waits for the next pass.
TEST(MemStore, APieceCompletedWhileTheRangesWereAskedForWaitsForTheNextPass) {
  auto s = MemStore::create(2 * kMiB, false);
  s->open_torrent(kA, 100 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 3, 1, /*complete=*/false);  // the oldest
  fill(*s, kA, 0, 3);
  bool once = true;
  s->set_protected([&] {
    if (std::exchange(once, false)) s->mark_complete(kA, 3);  // arrives meanwhile
    return ProtectedMap{};
  });
  s->evict();
  EXPECT_TRUE(s->complete(kA, 3));
  EXPECT_FALSE(s->complete(kA, 0));
  s->set_protected(nullptr);
  s->evict();  // judged now: nobody protects it
  EXPECT_LE(s->used_bytes(), 2 * kMiB * 9 / 10);
}

TEST(MemStore, ReadersAndPeersGetVerifiedPiecesOnly) {
  auto s = MemStore::create(64 * kMiB);
  s->open_torrent(kA, 4 * kMiB, static_cast<int>(kMiB));
  std::vector<char> piece(kMiB, 'y');
  s->write(kA, 0, 0, piece.data(), kBlockSize);
  std::vector<char> dst(kMiB);
  EXPECT_EQ(s->read_verified(kA, 0, 100, dst.data(), kMiB), 0) << "a block whose hash is unchecked";
  EXPECT_EQ(s->whole_piece(kA, 0), nullptr);
  EXPECT_FALSE(s->read_complete(kA, 0, 0, dst.data(), 10));
  for (int off = kBlockSize; off < kMiB; off += kBlockSize)
    s->write(kA, 0, off, piece.data() + off, kBlockSize);
  EXPECT_EQ(s->read_verified(kA, 0, 100, dst.data(), kMiB), 0) << "written whole, not yet verified";
  s->mark_complete(kA, 0);
  EXPECT_EQ(s->read_verified(kA, 0, 100, dst.data(), kMiB), kMiB - 100);
  EXPECT_TRUE(s->read_complete(kA, 0, 0, dst.data(), 10));
}

TEST(MemStore, CloseReturnsEveryByteUnlessKeptForAReAdd) {
  auto s = MemStore::create(64 * kMiB);
  s->open_torrent(kA, 8 * kMiB, static_cast<int>(kMiB));
  s->open_torrent(kB, 8 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 0, 3);
  fill(*s, kB, 0, 2);
  EXPECT_EQ(s->used_bytes(), 5 * kMiB);
  s->close_torrent(kA);
  EXPECT_EQ(s->used_bytes(), 2 * kMiB);
  // The closed torrent's memory is not kept for later pieces: a torrent is
  // dropped long after its last reader, so nothing would come to reuse it.
  EXPECT_EQ(s->pooled_bytes(), 0);
  // A re-add opens the new storage before (or after) the old one closes.
  s->keep_on_close(kB);
  s->open_torrent(kB, 8 * kMiB, static_cast<int>(kMiB));
  s->close_torrent(kB);
  EXPECT_EQ(s->used_bytes(), 2 * kMiB);
  EXPECT_TRUE(s->complete(kB, 1));
  s->close_torrent(kB);
  EXPECT_EQ(s->used_bytes(), 0);
  EXPECT_EQ(s->pooled_bytes(), 0);
}

TEST(MemStore, SmallAndLargePiecesHoldTheirBytesThroughEvictionAndClose) {
  // Pieces under 64 KiB live on the heap, larger ones in their own mappings;
  // both are reused after an eviction and freed on close.
  for (int piece_len : {kBlockSize, 4 * kBlockSize, 16 * kBlockSize}) {
    auto s = MemStore::create(4LL * piece_len, false);
    s->open_torrent(kA, 8LL * piece_len, piece_len);
    std::vector<char> block(kBlockSize);
    for (int p = 0; p < 8; ++p) {
      for (int off = 0; off < piece_len; off += kBlockSize) {
        std::fill(block.begin(), block.end(), static_cast<char>('a' + p));
        s->write(kA, p, off, block.data(), kBlockSize);
      }
      s->mark_complete(kA, p);
      s->evict();
    }
    EXPECT_LE(s->used_bytes(), 4LL * piece_len) << piece_len;
    std::vector<char> got(static_cast<size_t>(piece_len));
    ASSERT_EQ(s->read_verified(kA, 7, 0, got.data(), piece_len), piece_len);
    EXPECT_EQ(got.front(), 'h');
    EXPECT_EQ(got.back(), 'h');
    s->close_torrent(kA);
    s->release_pools();
    EXPECT_EQ(s->used_bytes(), 0);
    EXPECT_EQ(s->pooled_bytes(), 0);
  }
}

TEST(ProtectedRanges, WindowArithmetic) {
  struct Case {
    int64_t readers, file_offset, pos, piece_len, readahead, capacity;
    PieceRange want;
  };
  const int64_t gib = 1024 * kMiB;
  const Case cases[] = {
      // One reader at 0, read-ahead 256 MiB, capacity 1 GiB, 4 MiB pieces: pieces 0..64.
      {1, 0, 0, 4 * kMiB, 256 * kMiB, gib, {0, 65}},
      // Four readers: 128 MiB ahead, 32 MiB behind.
      {4, 0, 512 * kMiB, 4 * kMiB, 256 * kMiB, gib, {(512 - 32) / 4, (512 + 128) / 4 + 1}},
      // Behind the reader never reaches before its file.
      {1, 100 * kMiB, 10 * kMiB, 4 * kMiB, 256 * kMiB, gib, {100 / 4, (110 + 256) / 4 + 1}},
      // A zero capacity leaves the reader's own piece.
      {1, 0, 5 * kMiB, 4 * kMiB, 256 * kMiB, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    int64_t ahead = window_ahead(c.readahead, c.capacity, c.readers);
    int64_t back = window_back(ahead);
    EXPECT_EQ(protected_range({c.file_offset, c.pos}, c.piece_len, ahead, back), c.want)
        << c.readers << " readers at " << c.pos;
  }
  EXPECT_EQ(window_ahead(256 * kMiB, gib, 4), 128 * kMiB);
  EXPECT_EQ(window_back(128 * kMiB), 32 * kMiB);
  EXPECT_EQ(window_back(1024 * kMiB), 32 * kMiB);
}

TEST(ProtectedRanges, RequestedWindowGrowsWithWhatWasRead) {
  struct Case {
    int64_t ahead, consumed, piece_len, want;
  };
  const Case cases[] = {
      {256 * kMiB, 0, kMiB, 2 * kMiB},                   // a new reader: two pieces
      {256 * kMiB, int64_t{64} * 1024, kMiB, 2 * kMiB},  // a seek's few bytes: still two
      {256 * kMiB, 3 * kMiB, kMiB, 12 * kMiB},           // four times what was read
      {256 * kMiB, 64 * kMiB, kMiB, 256 * kMiB},         // a quarter read: the whole window
      {256 * kMiB, 5LL << 40, kMiB, 256 * kMiB},         // no overflow for a long stream
      {16 * kMiB, 0, 16 * kMiB, 16 * kMiB},              // never past the window
      {256 * kMiB, 0, 8 * kMiB, 16 * kMiB},              // big pieces: two of them
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requested_ahead(c.ahead, c.consumed, c.piece_len), c.want) << c.consumed << " read";
  }
}

// The engine unsets its source before it goes: that must wait for an
// eviction that is asking the source right now.
TEST(MemStore, UnsettingTheSourceWaitsForACallInProgress) {
  auto s = MemStore::create(4 * kMiB, true);
  std::promise<void> entered;
  std::atomic<bool> first{true}, returned{false};
  s->set_protected([&] {
    if (first.exchange(false)) entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    returned = true;
    return ProtectedMap{};
  });
  s->open_torrent(kA, 100 * kMiB, static_cast<int>(kMiB));
  fill(*s, kA, 0, 5);  // over capacity: the eviction task runs
  entered.get_future().wait();
  s->set_protected(nullptr);
  EXPECT_TRUE(returned);
}

// Where pad files fall in pieces of 64 KiB (piece 0 is bytes 0..65535).
TEST(PadMap, PiecesHoldTheirRealBytesAndKeepInnerPadsAsZeros) {
  constexpr int64_t kP = int64_t{64} * 1024;
  struct Case {
    const char* what;
    std::vector<ByteSpan> pads;
    int64_t first, size;
    PieceLayout want;
  };
  const Case cases[] = {
      {"no pads", {}, 0, kP, {kP, kP, {}}},
      {"a file's end, then a pad to the boundary", {{40000, kP}}, 0, kP, {kP, 40000, {}}},
      {"a pad that ends inside the piece", {{40000, 50000}}, 0, kP, {kP, kP, {{40000, 50000}}}},
      {"a piece of pad alone", {{10, 3 * kP}}, kP, kP, {kP, 0, {}}},
      {"pads given out of order and touching are merged",
       {{50000, kP}, {40000, 50000}},
       0,
       kP,
       {kP, 40000, {}}},
      {"an inner pad and one at the end",
       {{100, 200}, {60000, kP}},
       0,
       kP,
       {kP, 60000, {{100, 200}}}},
      {"the short last piece", {{kP + 1000, kP + 5000}}, kP, 5000, {5000, 1000, {}}},
  };
  for (const Case& c : cases) {
    PieceLayout got = PadMap(c.pads).layout(c.first, c.size);
    EXPECT_EQ(got.size, c.want.size) << c.what;
    EXPECT_EQ(got.stored, c.want.stored) << c.what;
    EXPECT_EQ(got.inner_pads, c.want.inner_pads) << c.what;
  }
}

TEST(MemStore, APaddedPieceIsWholeWithItsRealBytesAndReadsPadAsZeros) {
  constexpr int kP = 64 * 1024;
  auto s = MemStore::create(100 * kMiB, false);
  // Piece 0: 40,000 real bytes, then pad. Piece 1: real, a pad of 16 KiB
  // (one whole block) inside, real. Piece 2: pad alone.
  PadMap pads({{40000, kP},
               {kP + kBlockSize, kP + int64_t{2} * kBlockSize},
               {int64_t{2} * kP, int64_t{3} * kP}});
  s->open_torrent(kA, int64_t{3} * kP, kP, pads);
  std::vector<char> block(kBlockSize, 'x');
  for (int off = 0; off < 40000; off += kBlockSize) s->write(kA, 0, off, block.data(), kBlockSize);
  ASSERT_NE(s->whole_piece(kA, 0), nullptr) << "whole without its pad";
  EXPECT_EQ(s->whole_piece(kA, 0)->size(), 40000);
  EXPECT_EQ(s->used_bytes(), 40000) << "pad bytes are not held";
  s->mark_complete(kA, 0);
  std::vector<char> out(kP, 'q');
  ASSERT_EQ(s->read_verified(kA, 0, 0, out.data(), kP), kP);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 40000), std::string(40000, 'x'));
  EXPECT_EQ(std::string(out.begin() + 40000, out.end()), std::string(kP - 40000, '\0'));

  for (int b : {0, 2, 3}) s->write(kA, 1, b * kBlockSize, block.data(), kBlockSize);
  ASSERT_NE(s->whole_piece(kA, 1), nullptr) << "the block wholly on pad needs no peer";
  s->mark_complete(kA, 1);
  ASSERT_TRUE(s->read_complete(kA, 1, kBlockSize, out.data(), kBlockSize));
  EXPECT_EQ(std::string(out.begin(), out.begin() + kBlockSize), std::string(kBlockSize, '\0'));

  EXPECT_NE(s->whole_piece(kA, 2), nullptr) << "a piece of pad alone is whole";
  EXPECT_EQ(s->incomplete_pieces(kA), std::vector<int>{}) << "and never missing";
  s->close_torrent(kA);
}

TEST(MemStore, APieceCheckedBeforeItsBytesAreHeldIsLostUntilWrittenAgain) {
  auto s = MemStore::create(100 * kMiB, false);
  s->open_torrent(kA, 4 * kMiB, static_cast<int>(kMiB));
  s->mark_lost(kA, 1);
  EXPECT_TRUE(s->lost(kA, 1));
  EXPECT_FALSE(s->lost(kA, 2));
  std::vector<char> block(kBlockSize, 'x');
  s->write(kA, 1, 0, block.data(), kBlockSize);
  EXPECT_FALSE(s->lost(kA, 1)) << "a write brings it back";
  s->mark_lost(kA, 3);
  s->open_torrent(kA, 4 * kMiB, static_cast<int>(kMiB));  // the re-add was told
  EXPECT_FALSE(s->lost(kA, 3));
}

}  // namespace lanto::engine

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "engine/mem_store.hpp"
#include "engine/piece_range.hpp"

namespace lanto::engine {

constexpr int64_t MiB = 1 << 20;

// Writes whole pieces of 1 MiB and marks them complete.
void fill(MemStore& s, const std::string& hash, int first, int count, bool complete = true) {
  std::vector<char> block(kBlockSize, 'x');
  for (int p = first; p < first + count; ++p) {
    for (int off = 0; off < MiB; off += kBlockSize) s.write(hash, p, off, block.data(), kBlockSize);
    if (complete) s.mark_complete(hash, p);
  }
}

TEST(MemStore, EvictsLeastRecentlyUsedDownToNinetyPercent) {
  auto s = MemStore::create(100 * MiB, false);
  s->set_protected(nullptr);
  s->open_torrent("A", 200 * MiB, static_cast<int>(MiB));
  fill(*s, "A", 0, 120);
  // Read pieces 0..9 again: they become the most recently used.
  char b[16];
  for (int p = 0; p < 10; ++p) ASSERT_TRUE(s->read_complete("A", p, 0, b, sizeof b));
  s->evict();
  EXPECT_LE(s->usedBytes(), 90 * MiB);
  EXPECT_GE(s->usedBytes(), 89 * MiB);
  for (int p = 0; p < 10; ++p) EXPECT_TRUE(s->complete("A", p)) << p;
  EXPECT_FALSE(s->complete("A", 10));
  EXPECT_FALSE(s->complete("A", 39));
  EXPECT_TRUE(s->complete("A", 119));
}

TEST(MemStore, SparesProtectedAndIncompletePieces) {
  auto s = MemStore::create(10 * MiB, false);
  s->open_torrent("A", 100 * MiB, static_cast<int>(MiB));
  s->set_protected([] { return ProtectedMap{{"A", {PieceRange{0, 4}}}}; });
  fill(*s, "A", 0, 4);                      // old but protected
  fill(*s, "A", 4, 3, /*complete=*/false);  // in flight
  fill(*s, "A", 7, 13);
  std::vector<int> told;
  s->set_on_evicted([&](const std::string& h, const std::vector<int>& pieces) {
    EXPECT_EQ(h, "A");
    told = pieces;
  });
  s->evict();
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(s->complete("A", p));
  char b[16];
  for (int p = 4; p < 7; ++p)
    EXPECT_EQ(s->read_arrived("A", p, 0, b, sizeof b), 16) << "incomplete kept";
  EXPECT_LE(s->usedBytes(), 9 * MiB);
  EXPECT_EQ(told.size(), 11u);
  // Complete now: the four protected pieces and the two most recent (18, 19).
  EXPECT_EQ(s->incomplete_pieces("A").size(), 94u);
}

TEST(MemStore, ResponsiveReadsSeeArrivedBlocksOnly) {
  auto s = MemStore::create(64 * MiB);
  s->open_torrent("A", 4 * MiB, static_cast<int>(MiB));
  std::vector<char> block(kBlockSize, 'y');
  s->write("A", 0, 0, block.data(), kBlockSize);
  s->write("A", 0, 2 * kBlockSize, block.data(), kBlockSize);
  std::vector<char> dst(MiB);
  EXPECT_EQ(s->read_arrived("A", 0, 100, dst.data(), MiB), kBlockSize - 100);
  EXPECT_EQ(s->read_arrived("A", 0, kBlockSize, dst.data(), MiB), 0) << "block 1 has not arrived";
  EXPECT_EQ(s->whole_piece("A", 0), nullptr);
  EXPECT_FALSE(s->read_complete("A", 0, 0, dst.data(), 10)) << "peers get verified pieces only";
}

TEST(MemStore, CloseReturnsEveryByteUnlessKeptForAReAdd) {
  auto s = MemStore::create(64 * MiB);
  s->open_torrent("A", 8 * MiB, static_cast<int>(MiB));
  s->open_torrent("B", 8 * MiB, static_cast<int>(MiB));
  fill(*s, "A", 0, 3);
  fill(*s, "B", 0, 2);
  EXPECT_EQ(s->usedBytes(), 5 * MiB);
  s->close_torrent("A");
  EXPECT_EQ(s->usedBytes(), 2 * MiB);
  // A re-add opens the new storage before (or after) the old one closes.
  s->keep_on_close("B");
  s->open_torrent("B", 8 * MiB, static_cast<int>(MiB));
  s->close_torrent("B");
  EXPECT_EQ(s->usedBytes(), 2 * MiB);
  EXPECT_TRUE(s->complete("B", 1));
  s->close_torrent("B");
  EXPECT_EQ(s->usedBytes(), 0);
}

TEST(ProtectedRanges, WindowArithmetic) {
  struct Case {
    int64_t readers, file_offset, pos, piece_len, readahead, capacity;
    PieceRange want;
  };
  const int64_t GiB = 1024 * MiB;
  const Case cases[] = {
      // One reader at 0, read-ahead 256 MiB, capacity 1 GiB, 4 MiB pieces: pieces 0..64.
      {1, 0, 0, 4 * MiB, 256 * MiB, GiB, {0, 65}},
      // Four readers: 128 MiB ahead, 32 MiB behind.
      {4, 0, 512 * MiB, 4 * MiB, 256 * MiB, GiB, {(512 - 32) / 4, (512 + 128) / 4 + 1}},
      // Behind the reader never reaches before its file.
      {1, 100 * MiB, 10 * MiB, 4 * MiB, 256 * MiB, GiB, {100 / 4, (110 + 256) / 4 + 1}},
      // A zero capacity leaves the reader's own piece.
      {1, 0, 5 * MiB, 4 * MiB, 256 * MiB, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    int64_t ahead = window_ahead(c.readahead, c.capacity, c.readers);
    int64_t back = window_back(ahead);
    EXPECT_EQ(protected_range({c.file_offset, c.pos}, c.piece_len, ahead, back), c.want)
        << c.readers << " readers at " << c.pos;
  }
  EXPECT_EQ(window_ahead(256 * MiB, GiB, 4), 128 * MiB);
  EXPECT_EQ(window_back(128 * MiB), 32 * MiB);
  EXPECT_EQ(window_back(1024 * MiB), 32 * MiB);
}

TEST(ProtectedRanges, RequestedWindowGrowsWithWhatWasRead) {
  struct Case {
    int64_t ahead, consumed, piece_len, want;
  };
  const Case cases[] = {
      {256 * MiB, 0, MiB, 2 * MiB},            // a new reader: two pieces
      {256 * MiB, 64 * 1024, MiB, 2 * MiB},    // a seek's few bytes: still two
      {256 * MiB, 3 * MiB, MiB, 12 * MiB},     // four times what was read
      {256 * MiB, 64 * MiB, MiB, 256 * MiB},   // a quarter read: the whole window
      {256 * MiB, 5LL << 40, MiB, 256 * MiB},  // no overflow for a long stream
      {16 * MiB, 0, 16 * MiB, 16 * MiB},       // never past the window
      {256 * MiB, 0, 8 * MiB, 16 * MiB},       // big pieces: two of them
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requested_ahead(c.ahead, c.consumed, c.piece_len), c.want) << c.consumed << " read";
  }
}

// The engine unsets its source before it goes: that must wait for an
// eviction that is asking the source right now.
TEST(MemStore, UnsettingTheSourceWaitsForACallInProgress) {
  auto s = MemStore::create(4 * MiB, true);
  std::promise<void> entered;
  std::atomic<bool> first{true}, returned{false};
  s->set_protected([&] {
    if (first.exchange(false)) entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    returned = true;
    return ProtectedMap{};
  });
  s->open_torrent("A", 100 * MiB, static_cast<int>(MiB));
  fill(*s, "A", 0, 5);  // over capacity: the eviction task runs
  entered.get_future().wait();
  s->set_protected(nullptr);
  EXPECT_TRUE(returned);
}

}  // namespace lanto::engine

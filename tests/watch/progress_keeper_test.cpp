// The position guessed from a stream's reads, and how it is saved beside a
// player that reports its own: on a real state.db.
#include "watch/progress_keeper.hpp"

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"
#include "watch/read_estimate.hpp"

namespace lanto::watch {
namespace {

constexpr int64_t kMiB = 1 << 20;

TEST(ReadEstimate, PlayingMovesItProbesDoNot) {
  const int64_t size = 400 * kMiB;  // probes: 4 MiB
  struct Case {
    const char* name;
    int64_t start, read;
    std::optional<double> want;
  } cases[] = {
      {"the head probed", 0, 2 * kMiB, std::nullopt},
      {"the tail probed", size - 3 * kMiB, 3 * kMiB, std::nullopt},
      {"a random seek reads a little", 200 * kMiB, 3 * kMiB, std::nullopt},
      {"played from the start to half", 0, 200 * kMiB, 0.5},
      {"played on after a seek", 300 * kMiB, 20 * kMiB, 0.8},
      {"played to the end", 0, size, 1.0},
  };
  for (const Case& c : cases) {
    ReadEstimate e(size, c.start);
    e.reached(c.read);
    EXPECT_EQ(e.fraction(), c.want) << c.name;
  }
  EXPECT_EQ(ReadEstimate::probe_bytes(2 * kMiB), 256 << 10) << "a small file's probe";
  EXPECT_EQ(ReadEstimate::probe_bytes(40 * kMiB), 2 * kMiB);
}

class Keeper : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = state::Store::open(dir_.path());
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    keeper_ = std::make_unique<ProgressKeeper>(
        *store_, [](const std::string& title, const std::string& hash) {
          return title == "t1" && hash == kHash ? std::string("magnet:release-a") : "";
        });
  }
  std::optional<state::Progress> episode(int number) {
    for (auto& r : store_->episodes(bg_, "t1"))
      if (r.episode == number) return r;
    return std::nullopt;
  }
  static inline const std::string kHash = std::string(40, 'a');
  testkit::TempDir dir_;
  std::unique_ptr<state::Store> store_;
  std::unique_ptr<ProgressKeeper> keeper_;
  Context bg_ = Context::background();
};

TEST_F(Keeper, ReadsMoveThePositionOfThePressedEpisode) {
  // The TV pressed play on episode 2 (its play route saves the row).
  state::Progress pressed{"t1", kHash, 1, 1, 2, 0, 0, false, 0};
  ASSERT_TRUE(keeper_->pressed(bg_, pressed));
  EXPECT_EQ(store_->get_prefs(bg_, "t1").release, "magnet:release-a") << "the release stays";
  int length_asked = 0;
  auto length = [&] {
    ++length_asked;
    return 1200.0;
  };
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 1, 0.5, length));
  auto row = episode(2);
  ASSERT_TRUE(row);
  EXPECT_DOUBLE_EQ(row->position, 600);
  EXPECT_EQ(row->duration, 1200);
  EXPECT_FALSE(row->finished);
  // A seek back lowers it; the length is read once, then kept on the row.
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 1, 0.25, length));
  EXPECT_DOUBLE_EQ(episode(2)->position, 300);
  EXPECT_EQ(length_asked, 1);
  // Past 95 %: finished.
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 1, 0.96, length));
  EXPECT_TRUE(episode(2)->finished);
  // A file no row names (not a title's) saves nothing.
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 7, 0.5, length));
  EXPECT_EQ(store_->episodes(bg_, "t1").size(), 1u);
}

TEST_F(Keeper, WithoutALengthThePartIsKept) {
  ASSERT_TRUE(keeper_->pressed(bg_, {"t1", kHash, 1, 1, 2, 0, 0, false, 0}));
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 1, 0.4, [] { return 0.0; }));
  auto row = episode(2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->position, 0);
  EXPECT_DOUBLE_EQ(row->fraction, 0.4);
}

TEST_F(Keeper, APlayerThatReportsItselfIsNotOverwrittenByReads) {
  // mpv reads far ahead of what it shows; the window reports the truth.
  ASSERT_TRUE(keeper_->from_player(bg_, {"t1", kHash, 1, 1, 2, 100, 1200, false, 0}));
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 1, 0.9, [] { return 1200.0; }));
  auto row = episode(2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->position, 100);
  EXPECT_DOUBLE_EQ(row->fraction, 100.0 / 1200);
  // Another file of the torrent is not followed by that player.
  ASSERT_TRUE(keeper_->pressed(bg_, {"t1", kHash, 2, 1, 3, 0, 0, false, 0}));
  ASSERT_TRUE(keeper_->from_reads(bg_, kHash, 2, 0.5, [] { return 1200.0; }));
  EXPECT_EQ(episode(3)->position, 600);
}

}  // namespace
}  // namespace lanto::watch

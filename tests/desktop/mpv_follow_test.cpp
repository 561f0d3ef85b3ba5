// Following mpv from its IPC messages: what is saved when, which entry is
// got ready when, and which track each entry plays.
#include "desktop/player/mpv_follow.hpp"

#include <gtest/gtest.h>

namespace lanto::desktop {
namespace {

using Clock = MpvFollow::Clock;
using nlohmann::json;

json prop(const char* name, json v) {
  return {{"event", "property-change"}, {"name", name}, {"data", std::move(v)}};
}
json end_file(const char* reason) {
  return {{"event", "end-file"}, {"reason", reason}};
}

class Follow : public ::testing::Test {
 protected:
  Follow() {
    target_.title.id = "t1";
    target_.hash = *InfoHash::from_hex(std::string(40, 'a'));
    target_.file = 10, target_.season = 1, target_.episode = 1, target_.start = 100;
    target_.voice = "Дубляж";
    target_.then = {{11, 1, 2, 0}, {12, 1, 3, 42}};
    MpvFollow::Effects fx;
    fx.save = [this](const Progress& p) { saved_.push_back(p); };
    fx.prepare = [this](int i) { prepared_.push_back(i); };
    fx.aid_for = [](int i) { return i == 1 ? 2 : 1; };  // the voice sits second in entry 1
    fx.command = [this](const json& c) {
      commands_.push_back(c);
      return true;
    };
    follow_ = std::make_unique<MpvFollow>(target_, fx);
    follow_->start(now_);
  }
  void on(const json& m) { follow_->on(m, now_); }
  // Plays entry i to `seconds` of a `length`-second file.
  void play(int i, double length, double seconds) {
    on(prop("playlist-pos", i));
    on(prop("duration", length));
    on(prop("time-pos", seconds));
  }

  PlayTarget target_;
  std::vector<Progress> saved_;
  std::vector<int> prepared_;
  std::vector<json> commands_;
  std::unique_ptr<MpvFollow> follow_;
  Clock::time_point now_ = Clock::now();
};

TEST_F(Follow, AnEveningOfThreeEpisodes) {
  EXPECT_EQ(commands_.size(), 5u) << "the followed properties";
  play(0, 1200, 500);
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0].file, 10);
  EXPECT_EQ(saved_[0].position, 100) << "where it starts, the title's latest at once";
  EXPECT_TRUE(prepared_.empty());
  // Every 15 s, while the position moves.
  now_ += std::chrono::seconds(14);
  follow_->tick(now_);
  EXPECT_EQ(saved_.size(), 1u);
  now_ += std::chrono::seconds(1);
  follow_->tick(now_);
  ASSERT_EQ(saved_.size(), 2u);
  EXPECT_EQ(saved_[1].position, 500);
  EXPECT_EQ(saved_[1].duration, 1200);
  now_ += std::chrono::seconds(15);
  follow_->tick(now_);
  EXPECT_EQ(saved_.size(), 2u) << "paused: nothing new to save";
  // Past 80 % (and its last 5 minutes): the next entry is got ready, once.
  on(prop("time-pos", 961.0));
  on(prop("time-pos", 970.0));
  EXPECT_EQ(prepared_, std::vector<int>{1});
  // The end: finished, and entry 1 plays with its own voice track.
  on(end_file("eof"));
  EXPECT_TRUE(saved_.back().finished);
  EXPECT_EQ(saved_.back().file, 10);
  play(1, 1200, 0);
  EXPECT_EQ(commands_.back(), (json{"set_property", "aid", 2}));
  EXPECT_EQ(saved_.back().file, 11);
  EXPECT_EQ(saved_.back().episode, 2);
  EXPECT_FALSE(saved_.back().finished);
  // A 20-minute episode's last 5 minutes come before its 80 %.
  on(prop("time-pos", 890.0));
  EXPECT_EQ(prepared_, std::vector<int>{1});
  on(prop("time-pos", 910.0));
  EXPECT_EQ(prepared_, (std::vector<int>{1, 2}));
  // mpv goes mid-episode: the last known position is saved.
  on(prop("time-pos", 1000.0));
  follow_->ended();
  EXPECT_EQ(saved_.back().file, 11);
  EXPECT_EQ(saved_.back().position, 1000);
  EXPECT_FALSE(saved_.back().finished);
}

TEST_F(Follow, ASkippedEntryAndACrash) {
  play(0, 1200, 300);
  // The viewer skips ahead: entry 0 is saved where it stopped, unfinished.
  play(1, 0, 0);
  auto first =
      std::find_if(saved_.rbegin(), saved_.rend(), [](const Progress& p) { return p.file == 10; });
  ASSERT_NE(first, saved_.rend());
  EXPECT_EQ(first->position, 300);
  EXPECT_FALSE(first->finished);
  // Entry 1's release died: mpv reports an error and goes on to entry 2.
  on(end_file("error"));
  EXPECT_FALSE(saved_.back().finished);
  play(2, 1200, 42);
  EXPECT_EQ(saved_.back().file, 12);
  EXPECT_EQ(saved_.back().position, 42) << "where the service says it resumes";
  // mpv crashes: no end-file, the socket just goes.
  on(prop("time-pos", 1170.0));
  follow_->ended();
  EXPECT_EQ(saved_.back().position, 1170);
  EXPECT_TRUE(saved_.back().finished) << "past 95 %";
}

TEST_F(Follow, UnavailableValuesAndForeignEntriesAreIgnored) {
  on({{"event", "property-change"}, {"name", "time-pos"}});  // no "data": unavailable
  on(prop("playlist-pos", -1));
  on(prop("playlist-pos", 7));
  on(prop("aid", "auto"));
  EXPECT_TRUE(saved_.empty());
  EXPECT_EQ(follow_->entry(), -1);
  follow_->ended();
  EXPECT_TRUE(saved_.empty()) << "nothing played, nothing saved";
}

}  // namespace
}  // namespace lanto::desktop

// Which file Watch plays and how episodes are marked, from the files and the
// stored progress.
#include <gtest/gtest.h>

#include "watch/play_plan.hpp"

namespace lanto::watch {
namespace {

const std::string kHash(40, 'a');
const std::string kOther(40, 'b');

Files series(int episodes) {
  Files f;
  f.hash = *InfoHash::from_hex(kHash);
  for (int i = 1; i <= episodes; ++i)
    f.episodes.push_back({10 + i, 1, i, "Серия " + std::to_string(i), 100});
  return f;
}

Files film() {
  Files f;
  f.hash = *InfoHash::from_hex(kHash);
  f.movie = File{3, 0, 0, "Начало", 1000};
  return f;
}

state::Progress at(const std::string& hash, int file, double pos, bool finished = false,
                   int64_t updated = 1) {
  state::Progress p;
  p.title_id = "s1";
  p.hash = hash;
  p.file = file;
  p.position = pos;
  p.duration = 1200;
  p.finished = finished;
  p.updated = updated;
  return p;
}

TEST(PlayPlan, WhichFileWatchPlays) {
  struct Case {
    const char* name;
    Files files;
    std::vector<state::Progress> progress;
    std::optional<int> play, next;
    double start;
    bool resumed;
  };
  const Case cases[] = {
      {"a film, never watched", film(), {}, 3, {}, 0, false},
      {"a film stopped at 10 min", film(), {at(kHash, 3, 600)}, 3, {}, 600, true},
      {"a film stopped in its first seconds", film(), {at(kHash, 3, 12)}, 3, {}, 0, false},
      {"a film finished starts over", film(), {at(kHash, 3, 5000, true)}, 3, {}, 0, false},
      {"a film watched in another release", film(), {at(kOther, 3, 600)}, 3, {}, 0, false},
      {"a series, never watched", series(3), {}, 11, 12, 0, false},
      {"episode 2 stopped at 10 min", series(3), {at(kHash, 12, 600)}, 12, 13, 600, true},
      {"episode 2 stopped in its first seconds", series(3), {at(kHash, 12, 5)}, 12, 13, 0, true},
      {"episode 2 finished: the next one", series(3), {at(kHash, 12, 1190, true)}, 13, {}, 0, true},
      {"the last episode finished stays", series(3), {at(kHash, 13, 1190, true)}, 13, {}, 0, true},
      {"another release's episode", series(3), {at(kOther, 12, 600)}, 11, 12, 0, false},
      {"a file this season does not list", series(3), {at(kHash, 99, 600)}, 11, 12, 0, false},
      {"the episode saved last wins",
       series(3),
       {at(kHash, 13, 300, false, 5), at(kHash, 11, 900, false, 9)},
       11,
       12,
       900,
       true},
      {"no video", Files{}, {}, {}, {}, 0, false},
  };
  for (const Case& c : cases) {
    PlayPlan p = play_plan(c.files, c.progress);
    EXPECT_EQ(p.play ? std::optional(p.play->id) : std::nullopt, c.play) << c.name;
    EXPECT_EQ(p.next ? std::optional(p.next->id) : std::nullopt, c.next) << c.name;
    EXPECT_EQ(p.start, c.start) << c.name;
    EXPECT_EQ(p.resumed, c.resumed) << c.name;
  }
}

TEST(PlayPlan, MarksEveryEpisodeInOrder) {
  std::vector<state::Progress> progress = {
      at(kHash, 11, 1190, true, 1), at(kHash, 12, 300, false, 2), at(kOther, 13, 600, false, 3)};
  PlayPlan p = play_plan(series(3), progress);
  std::vector<EpisodeMark> want = {{11, MarkState::finished, 1},
                                   {12, MarkState::in_progress, 0.25},
                                   {13, MarkState::not_started, 0}};
  EXPECT_EQ(p.marks, want);
  ASSERT_TRUE(p.play);
  EXPECT_EQ(p.play->id, 12);
  EXPECT_EQ(p.play->episode, 2);
  EXPECT_EQ(to_json_line(p),
            R"({"play":12,"start":300,"resumed":true,"next":13,"season":1,"episode":2,"marks":[)"
            R"({"file":11,"state":"finished"},{"file":12,"state":"in_progress","fraction":0.25},)"
            R"({"file":13,"state":"not_started"}]})"
            "\n");
}

TEST(PlayPlan, AFilmHasNoMarks) {
  PlayPlan p = play_plan(film(), std::vector<state::Progress>{at(kHash, 3, 600)});
  EXPECT_TRUE(p.marks.empty());
  EXPECT_EQ(to_json_line(p),
            R"({"play":3,"start":600,"resumed":true,"season":0,"episode":0,"marks":[]})"
            "\n");
}

}  // namespace
}  // namespace lanto::watch

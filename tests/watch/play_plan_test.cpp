// Which file Watch plays, what follows it and how episodes are marked, from
// the files and the stored progress.
#include <gtest/gtest.h>

#include "watch/play_plan.hpp"

namespace lanto::watch {
namespace {

const std::string kHash(40, 'a');
const std::string kOther(40, 'b');

// Season 1's episodes as files 11, 12, ...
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

// A row for episode `episode` of season 1 (0: the film), watched in `hash`.
state::Progress at(const std::string& hash, int episode, double pos, bool finished = false) {
  state::Progress p;
  p.title_id = "s1";
  p.hash = hash;
  p.file = episode == 0 ? 3 : 10 + episode;
  p.season = episode == 0 ? 0 : 1;
  p.episode = episode;
  p.position = pos;
  p.duration = 1200;
  p.finished = finished;
  return p;
}

TEST(PlayPlan, WhichFileWatchPlays) {
  struct Case {
    const char* name;
    Files files;
    std::vector<state::Progress> rows;  // the last one is the title's latest
    std::optional<int> play, next;
    double start;
    bool resumed;
  };
  Files with_next_season = series(3);
  with_next_season.next_season = File{21, 2, 1, "Серия 1", 100};
  const Case cases[] = {
      {"a film, never watched", film(), {}, 3, {}, 0, false},
      {"a film stopped at 10 min", film(), {at(kHash, 0, 600)}, 3, {}, 600, true},
      {"a film stopped in its first seconds", film(), {at(kHash, 0, 12)}, 3, {}, 0, false},
      {"a film finished starts over", film(), {at(kHash, 0, 5000, true)}, 3, {}, 0, false},
      {"a film stopped in another release", film(), {at(kOther, 0, 600)}, 3, {}, 600, true},
      {"a series, never watched", series(3), {}, 11, 12, 0, false},
      {"episode 2 stopped at 10 min", series(3), {at(kHash, 2, 600)}, 12, 13, 600, true},
      {"episode 2 stopped in its first seconds", series(3), {at(kHash, 2, 5)}, 12, 13, 0, true},
      {"episode 2 finished: the next one", series(3), {at(kHash, 2, 1190, true)}, 13, {}, 0, true},
      {"the next one begun elsewhere starts there",
       series(3),
       {at(kHash, 3, 400), at(kHash, 2, 1190, true)},
       13,
       {},
       400,
       true},
      {"the last episode finished stays", series(3), {at(kHash, 3, 1190, true)}, 13, {}, 0, true},
      {"the season's last is followed by the next season's first",
       with_next_season,
       {at(kHash, 2, 1190, true)},
       13,
       21,
       0,
       true},
      {"another release's episode 2 resumes here",
       series(3),
       {at(kOther, 2, 600)},
       12,
       13,
       600,
       true},
      {"an episode this season does not list", series(3), {at(kHash, 9, 600)}, 11, 12, 0, false},
      {"no video", Files{}, {}, {}, {}, 0, false},
  };
  for (const Case& c : cases) {
    std::optional<state::Progress> latest;
    if (!c.rows.empty()) latest = c.rows.back();
    PlayPlan p = play_plan(c.files, latest, c.rows);
    EXPECT_EQ(p.play ? std::optional(p.play->id) : std::nullopt, c.play) << c.name;
    EXPECT_EQ(p.next ? std::optional(p.next->id) : std::nullopt, c.next) << c.name;
    EXPECT_EQ(p.start, c.start) << c.name;
    EXPECT_EQ(p.resumed, c.resumed) << c.name;
  }
}

TEST(PlayPlan, MarksEveryEpisodeInOrder) {
  std::vector<state::Progress> rows = {at(kHash, 1, 1190, true), at(kOther, 2, 300),
                                       at(kHash, 9, 600)};
  state::Progress fraction_only = at(kHash, 3, 0);
  fraction_only.duration = 0;
  fraction_only.fraction = 0.5;
  rows.push_back(fraction_only);
  PlayPlan p = play_plan(series(4), rows[1], rows);
  std::vector<EpisodeMark> want = {{11, MarkState::finished, 1, 0},
                                   {12, MarkState::in_progress, 0.25, 300},
                                   {13, MarkState::in_progress, 0.5, 0},
                                   {14, MarkState::not_started, 0, 0}};
  EXPECT_EQ(p.marks, want);
  ASSERT_TRUE(p.play);
  EXPECT_EQ(p.play->id, 12);
  EXPECT_EQ(to_json_line(p),
            R"({"play":12,"start":300,"resumed":true,"next":13,"season":1,"episode":2,"marks":[)"
            R"({"file":11,"state":"finished"},{"file":12,"state":"in_progress","fraction":0.25,)"
            R"("start":300},{"file":13,"state":"in_progress","fraction":0.5},)"
            R"({"file":14,"state":"not_started"}]})"
            "\n");
}

TEST(PlayPlan, AFilmHasNoMarks) {
  auto row = at(kHash, 0, 600);
  PlayPlan p = play_plan(film(), row, std::vector{row});
  EXPECT_TRUE(p.marks.empty());
  EXPECT_EQ(to_json_line(p),
            R"({"play":3,"start":600,"resumed":true,"season":0,"episode":0,"marks":[]})"
            "\n");
}

TEST(PlayPlan, ExtrasAreToldApartByName) {
  Files f = series(2);
  File extra{30, 0, 0, "Как снимали", 50};
  state::Progress row;
  row.extra = "Как снимали";
  EXPECT_TRUE(same_episode(extra, row));
  EXPECT_FALSE(same_episode(f.episodes[0], row));
}

TEST(PlayPlan, WhatTheContinueShelfGoesOnWith) {
  Files with_next_season = series(3);
  with_next_season.next_season = File{21, 2, 1, "Серия 1", 100};
  struct Case {
    const char* name;
    state::Progress latest;
    const Files* files;
    std::optional<UpNext> want;
  };
  Files three = series(3);
  const Case cases[] = {
      {"unfinished: the same episode", at(kHash, 2, 600), &three, std::nullopt},
      {"a film", at(kHash, 0, 5000, true), nullptr, std::nullopt},
      {"finished, files unknown: the next number", at(kHash, 2, 0, true), nullptr, UpNext{1, 3}},
      {"finished, files known", at(kHash, 2, 0, true), &three, UpNext{1, 3}},
      {"the last, and nothing follows", at(kHash, 3, 0, true), &three, std::nullopt},
      {"the last, and a next season", at(kHash, 3, 0, true), &with_next_season, UpNext{2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(up_next(c.latest, c.files), c.want) << c.name;
}

}  // namespace
}  // namespace lanto::watch

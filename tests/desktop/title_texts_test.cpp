// The title page's texts and which episode Watch plays.
#include "desktop/text/title_texts.hpp"

#include <gtest/gtest.h>

namespace lanto::desktop {
namespace {

Progress at(int file, int episode, double position, bool finished) {
  Progress p;
  p.title_id = "t";
  p.file = file;
  p.episode = episode;
  p.position = position;
  p.finished = finished;
  return p;
}

TEST(TitleTexts, WatchButton) {
  // Before the files come: the options' stored progress, where the service
  // says it resumes ("resume_from": 0 when not begun).
  struct Case {
    const char* kind;
    std::optional<Progress> resume;
    double resume_from;
    const char* want;
  } cases[] = {
      {"movie", std::nullopt, 0, "Смотреть"},
      {"movie", at(0, 0, 3725, false), 3725, "Продолжить · 1:02:05"},
      {"movie", at(0, 0, 25, false), 0, "Смотреть"},
      {"movie", at(0, 0, 5000, true), 0, "Смотреть"},
      {"tv", at(4, 4, 727, false), 727, "Продолжить · серия 4 · 12:07"},
      {"tv", at(4, 4, 0, true), 0, "Смотреть · серия 5"},
      {"anime", at(1, 1, 10, false), 0, "Смотреть"},
  };
  for (const Case& c : cases) {
    Options o;
    o.kind = parse_title_kind(c.kind);
    o.resume = c.resume;
    o.resume_from = c.resume_from;
    EXPECT_EQ(watch_text(o), c.want) << c.want;
  }
  // Then the service's plan.
  PlayPlan plan;
  plan.episode = 6;
  plan.resumed = true;
  EXPECT_EQ(watch_text(plan), "Смотреть · серия 6");
  plan.start = 65;
  EXPECT_EQ(watch_text(plan), "Продолжить · серия 6 · 1:05");
  plan.episode = 0;
  EXPECT_EQ(watch_text(plan), "Продолжить · 1:05");
}

TEST(TitleTexts, FactsLine) {
  Title t;
  t.kind = TitleKind::movie;
  t.year = 2008;
  t.genres = {"драма", "криминал", "триллер", "боевик"};
  EXPECT_EQ(facts_line(t), "2008 · фильм · драма, криминал, триллер");
  t.genres.clear();
  t.year = 0;
  EXPECT_EQ(facts_line(t), "фильм");
}

// A files answer of season 1's three episodes (files 11 to 13), the rest
// of its keys given.
Files three_episodes(const std::string& rest) {
  return nlohmann::json::parse(
             R"({"hash":"0123456789abcdef0123456789abcdef01234567","episodes":[
      {"id":11,"season":1,"episode":1,"label":"","size":0},
      {"id":12,"season":1,"episode":2,"label":"","size":0},
      {"id":13,"season":1,"episode":3,"label":"","size":0}],)" +
             rest + "}")
      .get<Files>();
}

TEST(TitleTexts, EpisodeMarksAndWhichEpisodeWatchPlays) {
  // The service decides; the window reads its plan as the files answer
  // carries it, and shows it.
  Files files = three_episodes(R"("plan":{"play":13,"start":0,"resumed":true,"next":null,"marks":[
      {"file":11,"state":"finished"},{"file":12,"state":"in_progress","fraction":0.5},
      {"file":13,"state":"a state from a newer service"}]})");
  EXPECT_EQ(episode_mark(files, files.episodes[0]), "✓ просмотрено");
  EXPECT_EQ(episode_mark(files, files.episodes[1]), "просмотрено 50 %");
  EXPECT_EQ(episode_mark(files, files.episodes[2]), "");
  ASSERT_TRUE(episode_to_play(files));
  EXPECT_EQ(episode_to_play(files)->episode, 3);
  files.plan.play = 99;
  EXPECT_EQ(episode_to_play(files)->episode, 1) << "a file the list lacks: the first";
  EXPECT_FALSE(episode_to_play(Files{})) << "no episodes: Watch does nothing";
}

TEST(TitleTexts, WhatWatchPlaysForAFile) {
  Files files = three_episodes(R"("extras":[{"id":30,"label":"Как снимали.mkv","size":0}],
    "next_season":{"id":21,"season":2,"episode":1,"label":"","size":0},
    "choice":{"voice":"Дубляж","quality":"1080p","season":1},
    "plan":{"play":12,"start":65,"resumed":true,"marks":[
      {"file":12,"state":"in_progress","fraction":0.1,"start":65},
      {"file":13,"state":"in_progress","fraction":0.5,"start":600}]})");
  Title t;
  t.id = "t1";
  PlayTarget second = watch_target(t, files, files.episodes[1]);
  EXPECT_EQ(second.file, 12);
  EXPECT_EQ(second.start, 65);
  EXPECT_EQ(second.voice, "Дубляж");
  EXPECT_EQ(second.then, (std::vector<NextEntry>{{13, 1, 3, 600}, {21, 2, 1, 0}}))
      << "the rest of the season, each from where it stopped, then the next season";
  EXPECT_TRUE(second.extra.empty());
  PlayTarget extra = watch_target(t, files, files.extras[0]);
  EXPECT_EQ(extra.extra, "Как снимали.mkv");
  EXPECT_TRUE(extra.then.empty()) << "nothing follows an extra";
}

TEST(TitleTexts, PlayerSubtitle) {
  EXPECT_EQ(play_subtitle({1, 2, 5, "s02e05.mkv", 0}), "Сезон 2 · серия 5");
  EXPECT_EQ(play_subtitle({1, 0, 5, "e05.mkv", 0}), "Серия 5");
  EXPECT_EQ(play_subtitle({1, 0, 0, "Бонус.mkv", 0}), "Бонус.mkv");
}

}  // namespace
}  // namespace lanto::desktop

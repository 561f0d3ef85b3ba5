// The title page's texts and which episode Watch plays.
#include "desktop/text/title_texts.hpp"

#include <gtest/gtest.h>

namespace lanto::desktop {
namespace {

Progress at(int file, int episode, double position, bool finished, std::string hash = "h1") {
  Progress p;
  p.title_id = "t";
  p.hash = std::move(hash);
  p.file = file;
  p.episode = episode;
  p.position = position;
  p.finished = finished;
  return p;
}

TEST(TitleTexts, ClockAndWatchButton) {
  EXPECT_EQ(clock_text(727), "12:07");
  EXPECT_EQ(clock_text(3725.9), "1:02:05");
  EXPECT_EQ(clock_text(3599), "59:59");
  EXPECT_EQ(clock_text(0), "0:00");
  struct Case {
    const char* kind;
    std::optional<Progress> resume;
    const char* want;
  } cases[] = {
      {"movie", std::nullopt, "Смотреть"},
      {"movie", at(0, 0, 3725, false), "Продолжить · 1:02:05"},
      {"movie", at(0, 0, 25, false), "Смотреть"},
      {"movie", at(0, 0, 5000, true), "Смотреть"},
      {"tv", at(4, 4, 727, false), "Продолжить · серия 4 · 12:07"},
      {"tv", at(4, 4, 0, true), "Смотреть · серия 5"},
      {"anime", at(1, 1, 10, false), "Смотреть"},
  };
  for (const Case& c : cases) EXPECT_EQ(watch_text(c.kind, c.resume), c.want) << c.want;
}

TEST(TitleTexts, FactsLine) {
  Title t;
  t.kind = "movie";
  t.year = 2008;
  t.genres = {"драма", "криминал", "триллер", "боевик"};
  EXPECT_EQ(facts_line(t), "2008 · фильм · драма, криминал, триллер");
  t.genres.clear();
  t.year = 0;
  EXPECT_EQ(facts_line(t), "фильм");
}

TEST(TitleTexts, EpisodeMarksAndWhichEpisodeWatchPlays) {
  Files files;
  files.hash = "h1";
  for (int e = 1; e <= 4; ++e) files.episodes.push_back({10 + e, 1, e, "", 0});
  File fourth = files.episodes[3];
  EXPECT_EQ(episode_mark(at(14, 4, 700, false), "h1", fourth), "продолжить");
  EXPECT_EQ(episode_mark(at(14, 4, 0, true), "h1", fourth), "просмотрено");
  EXPECT_EQ(episode_mark(at(14, 4, 0, true, "other"), "h1", fourth), "") << "another release";
  EXPECT_EQ(episode_mark(std::nullopt, "h1", fourth), "");

  struct Case {
    std::optional<Progress> resume;
    int want_episode;
  } cases[] = {
      {std::nullopt, 1},
      {at(12, 2, 300, false), 2},
      {at(12, 2, 0, true), 3},
      {at(14, 4, 0, true), 4},  // the last one, again
      {at(12, 2, 300, false, "other"), 1},
  };
  for (const Case& c : cases) {
    auto e = episode_to_play(files, c.resume);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->episode, c.want_episode);
  }
  EXPECT_FALSE(episode_to_play(Files{}, std::nullopt)) << "no episodes: Watch does nothing";
}

TEST(TitleTexts, PlayerSubtitle) {
  EXPECT_EQ(play_subtitle({1, 2, 5, "s02e05.mkv", 0}), "Сезон 2 · серия 5");
  EXPECT_EQ(play_subtitle({1, 0, 5, "e05.mkv", 0}), "Серия 5");
  EXPECT_EQ(play_subtitle({1, 0, 0, "Бонус.mkv", 0}), "Бонус.mkv");
}

}  // namespace
}  // namespace lanto::desktop

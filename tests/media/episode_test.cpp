#include <gtest/gtest.h>

#include "media/episode.hpp"

namespace lanto::media {

TEST(Episode, NamesSeasonsAndNumbers) {
  struct Case {
    std::string path;
    int season, number;
    bool special;
    std::string name;
  };
  const Case cases[] = {
      {"Show.S01E05.1080p.mkv", 1, 5, false, "Show S01E05 1080p"},
      {"Show.2019.S02E10.mkv", 2, 10, false, "Show 2019 S02E10"},
      {"Season 2/03.mkv", 2, 3, false, "03"},
      {"Сезон 3/Серия 07.avi", 3, 7, false, "Серия 07"},
      {"[Group] Title - 12 [1080p].mkv", 0, 12, false, "Title - 12"},
      {"Title [07v2].mkv", 0, 7, false, "Title"},
      {"NCOP1.mkv", 0, 0, true, "NCOP1"},
      {"Title OVA.mkv", 0, 0, true, "Title OVA"},
      {"Bonus/Making of.mkv", 0, 0, true, "Making of"},
      {"Movie.2160p.x265.10bit.mkv", 0, 0, false, "Movie 2160p x265 10bit"},
      {"[Group].mkv", 0, 0, false, "[Group].mkv"},
      {"Show 3x07 HDTV.avi", 3, 7, false, "Show 3x07 HDTV"},
      {"Show/Season 1/Show Episode 4.mkv", 1, 4, false, "Show Episode 4"},
      {"Сериал 2 сезон/05 серия.mkv", 2, 5, false, "05 серия"},
      {"Show.S01/Show.S01E02.mkv", 1, 2, false, "Show S01E02"},
      {"Show.5.1.Audio/Show - 08.mkv", 0, 8, false, "Show - 08"},
      {"Show_E003_(BD).mkv", 0, 3, false, "Show E003"},
      {"Show.S03E01.1920x1080.H.264.mkv", 3, 1, false, "Show S03E01 1920x1080 H 264"},
      {"", 0, 0, false, "."},
      {"Extras/", 0, 0, true, "Extras"},
      {"Название с пробелами 01.mkv", 0, 1, false, "Название с пробелами 01"},
      {"битый\xff-имя 02.mkv", 0, 2, false, "битый\xff-имя 02"},
  };
  for (const Case& c : cases) {
    Episode e = parse_episode({3, c.path, 100});
    EXPECT_EQ(e.season, c.season) << c.path;
    EXPECT_EQ(e.number, c.number) << c.path;
    EXPECT_EQ(e.special, c.special) << c.path;
    EXPECT_EQ(e.name, c.name) << c.path;
    EXPECT_EQ(e.file.id, 3);
  }
}

TEST(Episode, Grouping) {
  auto files = [](std::vector<std::string> paths) {
    std::vector<engine::FileEntry> out;
    for (size_t i = 0; i < paths.size(); ++i) out.push_back({static_cast<int>(i), paths[i], 1000});
    return out;
  };
  // Two files numbered episode 1 of season 1.
  EXPECT_FALSE(group_episodes(files({"a/S01E01.mkv", "b/S01E01.mkv", "S01E02.mkv"})));
  // 2 numbered of 5 files: 2 x 2 < 5.
  EXPECT_FALSE(
      group_episodes(files({"01.mkv", "02.mkv", "readme.txt", "cover.jpg", "sample.mkv"})));
  EXPECT_FALSE(group_episodes(files({"01.mkv"})));
  EXPECT_FALSE(group_episodes({}));

  auto found = group_episodes(files({"02.mkv", "sample.mkv", "01.mkv"}));
  ASSERT_TRUE(found);
  const Grouped& g = *found;
  ASSERT_EQ(g.seasons.size(), 1u);
  EXPECT_EQ(g.seasons[0].season, 0);
  ASSERT_EQ(g.seasons[0].episodes.size(), 2u);
  EXPECT_EQ(g.seasons[0].episodes[0].file.path, "01.mkv");
  EXPECT_EQ(g.seasons[0].episodes[1].file.path, "02.mkv");
  ASSERT_EQ(g.extras.size(), 1u);
  EXPECT_EQ(g.extras[0].name, "sample");

  auto found_two = group_episodes(
      files({"S02E01.mkv", "S01E02.mkv", "S01E01.mkv", "S02E02.mkv", "NCED.mkv", "Bonus/x.mkv"}));
  ASSERT_TRUE(found_two);
  const Grouped& two = *found_two;
  ASSERT_EQ(two.seasons.size(), 2u);
  EXPECT_EQ(two.seasons[0].season, 1);
  EXPECT_EQ(two.seasons[1].season, 2);
  EXPECT_EQ(two.seasons[1].episodes[1].number, 2);
  ASSERT_EQ(two.extras.size(), 2u);
  EXPECT_EQ(two.extras[0].name, "NCED");  // by name, bytewise
  EXPECT_EQ(two.extras[1].name, "x");
}

}  // namespace lanto::media

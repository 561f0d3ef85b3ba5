// Matching releases to catalog titles and ranking them.
#include <gtest/gtest.h>

#include "catalog/fixture.hpp"
#include "release_fixture.hpp"
#include "watch/releases.hpp"

namespace lanto::watch {
namespace {

TEST(NamesTitle, Table) {
  struct Case {
    const char* release;
    const char* name;
    bool want;
  } cases[] = {
      {"Аватар (2009) BDRip 1080p", "Аватар", true},
      {"Аватар [BDRip]", "Аватар", true},
      {"Аватар 2", "Аватар", true},
      {"Аватар", "Аватар", true},
      {"Аватар: Путь воды (2022) WEB-DL", "Аватар", false},
      {"Аватар. Легенда об Аанге", "Аватар", false},
      {"Матрица: Перезагрузка (2003)", "Матрица", false},
      {"Матрица / The Matrix (1999)", "Матрица", true},
      {"Матрица: Трилогия / The Matrix: Trilogy", "Матрица", true},
      {"Матрица - 4", "Матрица", true},
      {"Миссия невыполнима: Племя изгоев и ещё слова (2015)", "Миссия невыполнима: Племя изгоев",
       true},
      {"Миссия невыполнима (1996)", "Миссия невыполнима: Племя изгоев", false},
      {"[AniLibria] Атака титанов / Shingeki no Kyojin | TV-1", "Shingeki no Kyojin", true},
      {"[AniLibria] [1080p] Атака титанов / Shingeki no Kyojin | TV-1", "Атака титанов", true},
      {"Что-то другое / Атака титанов | Атака титанов", "Атака титанов",
       true},  // the third part counts too
      {"Ёлки 2 (2011)", "Елки", true},
      {"Во все тяжкие / Breaking Bad / Сезон 1", "Breaking Bad", true},
      {"Во все тяжкие (Сезон 1-5) / Breaking Bad", "Во все тяжкие", true},
      {"Во все тяжкие сезон 2", "Во все тяжкие", true},
      {"Во все тяжкиеX", "Во все тяжкие", false},
      {"Дюнa", "", false},
      {"Амели / Le Fabuleux destin d'Amélie Poulain", "Le Fabuleux destin d'Amélie Poulain", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names_title(c.release, c.name), c.want) << c.release << " ~ " << c.name;
}

TEST(AfterWords, Table) {
  EXPECT_EQ(after_words("Аватар 2 (2022)", 1).value_or("none"), " 2 (2022)");
  EXPECT_EQ(after_words("Аватар", 1).value_or("none"), "");
  EXPECT_EQ(after_words("  Аватар!", 1).value_or("none"), "!");
  EXPECT_FALSE(after_words("Аватар", 2));
  EXPECT_FALSE(after_words("Аватар", 0));
}

TEST(Relevant, YearsJunkAndNames) {
  auto film = catalog::title("m1", "movie", "Начало", "Inception", 2010);
  struct Case {
    const char* release;
    bool want;
  } cases[] = {
      {"Начало / Inception (2011) BDRip", true},
      {"Начало / Inception (2012) BDRip", false},
      {"Начало / Inception BDRip", true},
      {"Начало / Inception 1920x1080 2160p", true},  // resolutions are no years
      {"Начало (2009)", true},
      {"Inception (2010) OST", false},
      {"Inception (2010) FLAC (image)", false},
      {"Начало пути (2010)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(relevant(film, rel(c.release)), c.want) << c.release;
  auto show = catalog::title("t1", "tv", "Начало", "", 2010);
  EXPECT_TRUE(relevant(show, rel("Начало (2015) сезон 2")));  // years only matter for films
}

TEST(NameQueries, LatinOriginalsOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      name_queries(catalog::title("m", "movie", "Амели", "Le Fabuleux Destin d’Amélie Poulain")),
      (V{"Амели", "Le Fabuleux Destin d’Amélie Poulain"}));
  EXPECT_EQ(name_queries(catalog::title("a", "anime", "Атака титанов", "進撃の巨人")),
            V{"Атака титанов"});
  EXPECT_EQ(name_queries(catalog::title("m", "movie", "Брат", "Брат")), V{"Брат"});
  EXPECT_EQ(name_queries(catalog::title("m", "movie", "Брат")), V{"Брат"});
}

TEST(SeasonsOf, Table) {
  using V = std::vector<int>;
  struct Case {
    const char* season;
    V want;
  } cases[] = {{"1-3", {1, 2, 3}}, {"5", {5}}, {"3-1", {3}}, {"1-99", {1}},
               {"", {}},           {"x", {}},  {"2-x", {2}}};
  for (const auto& c : cases)
    EXPECT_EQ(seasons_of(rel("x", 1, "", {}, c.season)), c.want) << c.season;
  EXPECT_EQ(seasons_of(rel("x", 1, "", {}, "1-50")).size(),
            50u);  // 49 seasons past the first at most
}

TEST(Pick, PassesAndScores) {
  EXPECT_EQ(score(rel("a", 500, "1080p"), 0), 500);
  EXPECT_EQ(score(rel("b", 10, "2160p", {"Дубляж"}), 0), 260);
  EXPECT_EQ(score(rel("c", 10, "720p", {"Многоголосый"}, "2"), 2), 390);
  EXPECT_EQ(score(rel("d", 10, "SD", {}, "1-3"), 2), 10);

  std::vector<trackers::Release> rs = {
      rel("4k-mvo", 300, "2160p", {"Многоголосый"}), rel("1080-dub", 5, "1080p", {"Дубляж"}),
      rel("1080-dub-many", 60, "1080p", {"Дубляж"}),
      rel("cam", 900, "1080p", {"Дубляж"}, "", "CAMRip"), rel("dead", 0, "2160p", {"Дубляж"})};
  auto titles = [](const std::vector<trackers::Release>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.title);
    return out;
  };
  using V = std::vector<std::string>;
  // No 4K with Дубляж: the second pass keeps the voice and drops the quality.
  EXPECT_EQ(titles(pick(rs, "Дубляж", "4K", 0)), (V{"1080-dub-many", "1080-dub"}));
  EXPECT_EQ(titles(pick(rs, "Многоголосый", "4K", 0)), V{"4k-mvo"});
  // Nobody has this voice: the third pass takes everything playable, by score.
  EXPECT_EQ(titles(pick(rs, "Гоблин", "", 0)), (V{"1080-dub-many", "4k-mvo", "1080-dub"}));
  EXPECT_TRUE(
      pick({rel("cam", 900, "1080p", {}, "", "CAMRip"), rel("dead", 0)}, "", "", 0).empty());

  // Seasons: a release without season facts never serves a season; one season beats a pack.
  std::vector<trackers::Release> seasons = {rel("pack", 50, "1080p", {}, "1-5"),
                                            rel("s2", 50, "1080p", {}, "2"),
                                            rel("none", 500, "1080p")};
  EXPECT_EQ(titles(pick(seasons, "", "", 2)), (V{"s2", "pack"}));
  EXPECT_TRUE(pick(seasons, "", "", 9).empty());
}

}  // namespace
}  // namespace lanto::watch

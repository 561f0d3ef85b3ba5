// Watch options: the choice in force, the offers and the release it leads to.
#include <gtest/gtest.h>

#include "release_fixture.hpp"
#include "trackers/release.hpp"
#include "watch/options.hpp"

namespace lanto::watch {
namespace {

state::Progress progress_in(int season) {
  state::Progress p;
  p.title_id = "t1";
  p.season = season;
  p.episode = 2;
  return p;
}

TEST(ChoiceFrom, QueryOverPrefs) {
  state::Prefs prefs{"Дубляж", "1080p", 1};
  EXPECT_EQ(choice_from(prefs, {}), (Choice{"Дубляж", "1080p", 1}));
  EXPECT_EQ(choice_from(prefs, {.voice = "", .season = 2}), (Choice{"", "1080p", 2}));
  EXPECT_EQ(choice_from(prefs, {.quality = "4K", .season = 0}), (Choice{"Дубляж", "4K", 0}));
}

TEST(OptionsFrom, Seasons) {
  trackers::SearchResult found{
      {rel("a", 10, "1080p", {"LostFilm"}, "1-3"), rel("b", 10, "720p", {"Кубик"}, "5"),
       rel("c", 10, "1080p", {"Дубляж"}, "2")},
      {}};
  // Prefs name season 4, which nobody has: the progress's season 3 wins, else the first.
  EXPECT_EQ(options_from(TitleKind::tv, found, {"", "", 4}, progress_in(3)).selected.season, 3);
  EXPECT_EQ(options_from(TitleKind::tv, found, {"", "", 4}, std::nullopt).selected.season, 1);
  EXPECT_EQ(options_from(TitleKind::tv, found, {"", "", 4}, progress_in(7)).selected.season, 1);
  auto o = options_from(TitleKind::tv, found, {"", "", 2}, progress_in(3));
  EXPECT_EQ(o.selected.season, 2);
  EXPECT_EQ(o.seasons, (std::vector<int>{1, 2, 3, 5}));
  // Voices of the releases that cover season 2 only: Кубик is season 5's.
  EXPECT_EQ(o.voices, (std::vector<std::string>{"Дубляж", "LostFilm"}));
  EXPECT_EQ(o.picked, (Choice{"Дубляж", "1080p", 2}));

  // A film never has seasons.
  auto film = options_from(TitleKind::movie, found, {"", "", 4}, progress_in(3));
  EXPECT_TRUE(film.seasons.empty());
  EXPECT_EQ(film.selected.season, 0);
  EXPECT_EQ(film.voices.size(), 3u);

  // Releases without season facts: nothing offered, the season stays, and nothing fits it.
  trackers::SearchResult bare{{rel("x", 10, "1080p", {"Дубляж"})}, {}};
  auto b = options_from(TitleKind::tv, bare, {"", "", 2}, std::nullopt);
  EXPECT_TRUE(b.seasons.empty());
  EXPECT_EQ(b.selected.season, 2);
  EXPECT_FALSE(b.found);
}

TEST(OptionsFrom, QualitiesAndPickedVoice) {
  trackers::SearchResult uhd{
      {rel("a", 10, "2160p", {"Многоголосый", "LostFilm"}), rel("b", 5, "2160p", {})}, {}};
  auto o = options_from(TitleKind::movie, uhd, {"Дубляж", "", 0}, std::nullopt);
  EXPECT_EQ(o.qualities, std::vector<std::string>{"4K"});
  EXPECT_EQ(o.picked, (Choice{"Многоголосый", "4K", 0}));
  EXPECT_TRUE(o.found);
  ASSERT_TRUE(o.release());
  EXPECT_EQ(o.release()->title, "a");

  auto none = options_from(TitleKind::movie, {{}, {"NNM-Club", "RuTor"}}, {"Дубляж", "4K", 0},
                           std::nullopt);
  EXPECT_EQ(
      to_json_line(none),
      R"({"kind":"movie","voices":null,"qualities":null,"selected":{"voice":"Дубляж","quality":"4K","season":0},)"
      R"("picked":{"voice":"","quality":"","season":0},"found":false,"failed":["NNM-Club","RuTor"]})"
      "\n");
}

TEST(OptionsFrom, TheReleaseLastPlayedStaysThePickWhileItFits) {
  // "best" outranks "mine" on quality; the viewer played "mine".
  auto mine = rel("mine", 3, "720p", {"LostFilm"}, "1");
  auto best = rel("best", 90, "1080p", {"LostFilm", "Дубляж"}, "1");
  const std::string kept = mine.source.value;
  struct Case {
    const char* name;
    std::vector<trackers::Release> found;
    Choice selected;
    const char* first;
  };
  auto dead = mine;
  dead.seeders = 0;
  const Case cases[] = {
      {"kept while it fits", {best, mine}, {"LostFilm", "", 1}, "mine"},
      {"kept with nothing chosen", {best, mine}, {"", "", 1}, "mine"},
      {"not without seeders", {best, dead}, {"LostFilm", "", 1}, "best"},
      {"not for another voice", {best, mine}, {"Дубляж", "", 1}, "best"},
      {"not for another quality", {best, mine}, {"LostFilm", "1080p", 1}, "best"},
      {"not when it is gone", {best}, {"LostFilm", "", 1}, "best"},
  };
  for (const Case& c : cases) {
    auto o = options_from(TitleKind::tv, {c.found, {}}, c.selected, std::nullopt, kept);
    ASSERT_TRUE(o.release()) << c.name;
    EXPECT_EQ(o.release()->title, c.first) << c.name;
  }
}

}  // namespace
}  // namespace lanto::watch

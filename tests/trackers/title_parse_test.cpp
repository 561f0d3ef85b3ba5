#include <gtest/gtest.h>

#include "trackers/release.hpp"

namespace lanto::trackers {

TEST(Parse, Titles) {
  struct Case {
    std::string title;
    Info want;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"Фильм (2020) HDTV 1080i", {"1080p", "HDTV", "", "", {}, ""}},
      {"Фильм (2020) UHD BDRemux", {"2160p", "BDRemux", "", "", {}, ""}},
      {"Фильм (2020) DLRip", {"SD", "", "", "", {}, ""}},
      {"Фильм (2020) 4K 2160p", {"2160p", "", "", "", {}, ""}},
      {"Фильм (2020) BDRip-AVC", {"SD", "BDRip", "AVC", "", {}, ""}},
      {"Фильм (2020) HDRip", {"SD", "HDRip", "", "", {}, ""}},
      {"Фильм (2020) TS", {"", "CAMRip", "", "", {}, ""}},
      {"Фильм (2020) WEB-DL 2160p HEVC x264 Dolby Vision HDR10", {"2160p", "WEB-DL", "HEVC", "DV", {}, ""}},
      {"Фильм (2020) WEBRip 720p HDR10+", {"720p", "WEBRip", "", "HDR", {}, ""}},
      {"Фильм | D, P, L1 | Лицензия", {"", "", "", "", V{"Дубляж", "Многоголосый", "Любительский"}, ""}},
      {"Фильм | X |", {"", "", "", "", {}, ""}},
      {"Фильм | P3 |", {"", "", "", "", {}, ""}},
      {"Фильм | A", {"", "", "", "", V{"Авторский"}, ""}},
      {"Сериал LostFilmHD", {"", "", "", "", {}, ""}},
      {"Сериал (LostFilm, Jaskier)", {"", "", "", "", V{"LostFilm", "Jaskier"}, ""}},
      {"Сериал RHS и Red Head Sound", {"", "", "", "", V{"Red Head Sound"}, ""}},
      {"Аниме Dream Cast, DreamCast, субтитры", {"", "", "", "", V{"Субтитры", "DreamCast"}, ""}},
      {"Гоблин и Goblin", {"", "", "", "", V{"Goblin"}, ""}},
      {"Show S01 1080p", {"1080p", "", "", "", {}, "1"}},
      {"Show S01-S03", {"", "", "", "", {}, "1-3"}},
      {"Сериал сезон 2", {"", "", "", "", {}, "2"}},
      {"Сериал Сезон: 1-3", {"", "", "", "", {}, "1-3"}},
      {"Сериал 1-4 сезон", {"", "", "", "", {}, "1-4"}},
      {"Аниме [2x05]", {"", "", "", "", {}, "2"}},
      {"Show S00E01", {"", "", "", "", {}, ""}},
      {"Фильм без сезонов", {"", "", "", "", {}, ""}},
      {"", {}},
      {"\xff\xfe битый заголовок 1080p", {"1080p", "", "", "", {}, ""}},
  };
  for (const Case& c : cases) {
    Info got = Parse(c.title);
    EXPECT_EQ(got.Quality, c.want.Quality) << c.title;
    EXPECT_EQ(got.Source, c.want.Source) << c.title;
    EXPECT_EQ(got.Codec, c.want.Codec) << c.title;
    EXPECT_EQ(got.HDR, c.want.HDR) << c.title;
    EXPECT_EQ(got.Voice, c.want.Voice) << c.title;
    EXPECT_EQ(got.Season, c.want.Season) << c.title;
  }
}

TEST(Parse, VoicesMergeKindsFirst) {
  auto rel = [](std::vector<std::string> v) {
    Release r;
    r.Info.Voice = std::move(v);
    return r;
  };
  EXPECT_EQ(Voices({rel({"Дубляж", "LostFilm"}), rel({"LostFilm", "Jaskier"}), rel({"Субтитры"})}),
            (std::vector<std::string>{"Дубляж", "Субтитры", "LostFilm", "Jaskier"}));
  EXPECT_EQ(Voices({}), std::vector<std::string>{});
  EXPECT_EQ(Voices({rel({"B"}), rel({"A"}), rel({"Оригинал"})}), (std::vector<std::string>{"Оригинал", "A", "B"}));
}

TEST(Parse, InfoJsonLeavesEmptyOut) {
  EXPECT_EQ(to_json_line(Parse("Фильм 1080p")), "{\"quality\":\"1080p\"}\n");
  EXPECT_EQ(to_json_line(Info{}), "{}\n");
}

}  // namespace lanto::trackers

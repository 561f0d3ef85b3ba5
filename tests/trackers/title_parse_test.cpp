#include <gtest/gtest.h>

#include <random>

#include "trackers/release.hpp"
#include "trackers/title_parse.hpp"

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
      {"Фильм (2020) WEB-DL 2160p HEVC x264 Dolby Vision HDR10",
       {"2160p", "WEB-DL", "HEVC", "DV", {}, ""}},
      {"Фильм (2020) WEBRip 720p HDR10+", {"720p", "WEBRip", "", "HDR", {}, ""}},
      {"Фильм | D, P, L1 | Лицензия",
       {"", "", "", "", V{"Дубляж", "Многоголосый", "Любительский"}, ""}},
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
      {"Show [S00-08]", {"", "", "", "", {}, "0-8"}},
      {"Show S03-S00", {"", "", "", "", {}, "3-0"}},
      {"Фильм без сезонов", {"", "", "", "", {}, ""}},
      {"", {}},
      {"\xff\xfe битый заголовок 1080p", {"1080p", "", "", "", {}, ""}},
  };
  for (const Case& c : cases) {
    Info got = parse(c.title);
    EXPECT_EQ(got.quality, c.want.quality) << c.title;
    EXPECT_EQ(got.source, c.want.source) << c.title;
    EXPECT_EQ(got.codec, c.want.codec) << c.title;
    EXPECT_EQ(got.hdr, c.want.hdr) << c.title;
    EXPECT_EQ(got.voice, c.want.voice) << c.title;
    EXPECT_EQ(got.season, c.want.season) << c.title;
  }
}

TEST(Parse, VoicesMergeKindsFirst) {
  auto rel = [](std::vector<std::string> v) {
    Release r;
    r.info.voice = std::move(v);
    return r;
  };
  EXPECT_EQ(voices({rel({"Дубляж", "LostFilm"}), rel({"LostFilm", "Jaskier"}), rel({"Субтитры"})}),
            (std::vector<std::string>{"Дубляж", "Субтитры", "LostFilm", "Jaskier"}));
  EXPECT_EQ(voices({}), std::vector<std::string>{});
  EXPECT_EQ(voices({rel({"B"}), rel({"A"}), rel({"Оригинал"})}),
            (std::vector<std::string>{"Оригинал", "A", "B"}));
}

TEST(Parse, InfoJsonLeavesEmptyOut) {
  EXPECT_EQ(to_json_line(parse("Фильм 1080p")), "{\"quality\":\"1080p\"}\n");
  EXPECT_EQ(to_json_line(Info{}), "{}\n");
}

// All expressions in one pass must read every title as matching them one
// by one does: random titles made of the words they look for.
TEST(Parse, OnePassAgreesWithOneExpressionAtATime) {
  const std::vector<std::string> parts = {"Фильм",
                                          "Сериал",
                                          "Show",
                                          "(2020)",
                                          "[S01-03]",
                                          "S02E05",
                                          "сезон 2",
                                          "1-4 сезон",
                                          "[2x05]",
                                          "2160p",
                                          "1080i",
                                          "720p",
                                          "4K",
                                          "UHD",
                                          "BDRemux",
                                          "BDRip-AVC",
                                          "WEB-DL",
                                          "WEBRip",
                                          "web",
                                          "HDTVRip",
                                          "DVDRip",
                                          "DLRip",
                                          "HDRip",
                                          "TS",
                                          "CAMRip",
                                          "HEVC",
                                          "x264",
                                          "H.265",
                                          "AVC",
                                          "Dolby Vision",
                                          "DV",
                                          "HDR10+",
                                          "HDR",
                                          "|",
                                          "| D, P, L1 |",
                                          "| A",
                                          "P2",
                                          "Лицензия",
                                          "дубляж",
                                          "MVO",
                                          "двухголосый",
                                          "Авторский",
                                          "любительский",
                                          "Original",
                                          "Eng",
                                          "субтитры",
                                          "Subs",
                                          "LostFilm",
                                          "LostFilmHD",
                                          "HDrezka",
                                          "Кубик в Кубе",
                                          "Red Head Sound",
                                          "RHS",
                                          "Гоблин",
                                          "Dream Cast",
                                          "AniLibria",
                                          "Михалёв",
                                          ",",
                                          "-",
                                          "/",
                                          "Ёлки"};
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    std::string title;
    int n = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int k = 0; k < n; ++k)
      title +=
          (k ? " " : "") + parts[std::uniform_int_distribution<size_t>(0, parts.size() - 1)(rng)];
    ASSERT_EQ(parse(title), detail::parse(title, /*one_by_one=*/true)) << title;
  }
}

}  // namespace lanto::trackers

// File lists of an opened release: the film, a season's episodes, extras.
#include <gtest/gtest.h>

#include "media/episode.hpp"
#include "watch/files.hpp"

namespace lanto::watch {
namespace {

engine::TorrentInfo torrent(std::vector<std::pair<std::string, int64_t>> files) {
  engine::TorrentInfo info;
  info.hash = *InfoHash::from_hex(std::string(40, 'a'));
  int id = 0;
  for (auto& [path, size] : files) info.files.push_back({id++, path, size});
  return info;
}

TEST(IsVideoPath, Table) {
  for (const char* yes :
       {"a.mkv", "A.MKV", "x/y.m2ts", "b.webm", "c.Ts", "mkv", "d.avi", "e.mov", "f.m4v", "g.wmv"})
    EXPECT_TRUE(is_video_path(yes)) << yes;
  for (const char* no : {"a.nfo", "a.srt", "a.jpg", "a.mkv.part", "noext", "a.", ".mkvx"})
    EXPECT_FALSE(is_video_path(no)) << no;
}

TEST(FilesOf, MovieIsTheLargestVideo) {
  auto f = files_of(torrent({{"Film/sample.mkv", 1'500'000'000},
                             {"Film/film.mkv", 10'000'000'000},
                             {"Film/film2.mkv", 10'000'000'000},
                             {"Film/film.nfo", 10}}),
                    TitleKind::movie, "Начало", 0);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->movie);
  EXPECT_EQ(f->movie->id, 1);  // the first of the largest
  EXPECT_EQ(f->movie->label, "Начало");
  EXPECT_TRUE(f->episodes.empty());
  EXPECT_TRUE(f->extras.empty());
  EXPECT_EQ(
      to_json_line(*f),
      R"({"hash":")" + std::string(40, 'a') +
          R"(","movie":{"id":1,"label":"Начало","size":10000000000},"choice":{"voice":"","quality":"","season":0}})"
          "\n");
}

TEST(FilesOf, SeasonEpisodesAndExtras) {
  auto info = torrent({{"Show/S01/Show.S01E01.mkv", 100},
                       {"Show/S01/Show.S01E02.mkv", 100},
                       {"Show/S02/Show.S02E01.mkv", 200},
                       {"Show/S02/Show.S02E02.mkv", 200},
                       {"Show/Extras/Trailer.mp4", 5},
                       {"Show/Show.nfo", 1}});
  auto f = files_of(info, TitleKind::tv, "Шоу", 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->episodes.size(), 2u);
  EXPECT_EQ(f->episodes[0].id, 2);
  EXPECT_EQ(f->episodes[0].season, 2);
  EXPECT_EQ(f->episodes[1].label, "Серия 2");
  ASSERT_EQ(f->extras.size(), 1u);
  EXPECT_EQ(f->extras[0].id, 4);
  EXPECT_FALSE(f->movie);
  // Season 0 selected: every season.
  EXPECT_EQ(files_of(info, TitleKind::tv, "Шоу", 0)->episodes.size(), 4u);
  // Episodes without a season number take the selected one.
  auto bare = files_of(torrent({{"Show/01.mkv", 1}, {"Show/02.mkv", 1}, {"Show/03.mkv", 1}}),
                       TitleKind::anime, "Шоу", 2);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->episodes.size(), 3u);
  EXPECT_EQ(bare->episodes[2].season, 2);
  EXPECT_EQ(bare->episodes[2].episode, 3);
}

TEST(FilesOf, UngroupedVideosInPathOrder) {
  // One numbered file among three: no grouping, so path order and cleaned names.
  auto f = files_of(torrent({{"Doc/Part two.mkv", 1}, {"Doc/Intro.mkv", 1}, {"Doc/Part.1.avi", 1}}),
                    TitleKind::tv, "Док", 3);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->episodes.size(), 3u);
  EXPECT_EQ(f->episodes[0].id, 1);
  EXPECT_EQ(f->episodes[0].episode, 1);
  EXPECT_EQ(f->episodes[0].season, 3);
  EXPECT_EQ(f->episodes[1].id, 0);  // byte order: " " sorts before "."
  EXPECT_EQ(f->episodes[2].id, 2);
  EXPECT_EQ(f->episodes[1].label, media::clean_name("Doc/Part two.mkv"));
  EXPECT_TRUE(f->extras.empty());
}

TEST(FilesOf, Failures) {
  auto none =
      files_of(torrent({{"a.nfo", 1}, {"a.srt", 1}, {"a.jpg", 1}}), TitleKind::tv, "Шоу", 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no video in the release");
}

TEST(JobKey, Format) {
  EXPECT_EQ(job_key("t1", {"Дубляж", "4K", 2}), "t1|Дубляж|4K|2");
  EXPECT_EQ(job_key("m1", {}), "m1|||0");
}

}  // namespace
}  // namespace lanto::watch

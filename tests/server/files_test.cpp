// File lists of an opened release: the film, a season's episodes, extras.
#include <gtest/gtest.h>

#include "media/episode.hpp"
#include "server/files.hpp"

namespace lanto {
namespace {

engine::TorrentInfo torrent(std::vector<std::pair<std::string, int64_t>> files) {
  engine::TorrentInfo info;
  info.Hash = std::string(40, 'a');
  int id = 0;
  for (auto& [path, size] : files) info.Files.push_back({id++, path, size});
  return info;
}

TEST(IsVideoPath, Table) {
  for (const char* yes :
       {"a.mkv", "A.MKV", "x/y.m2ts", "b.webm", "c.Ts", "mkv", "d.avi", "e.mov", "f.m4v", "g.wmv"})
    EXPECT_TRUE(isVideoPath(yes)) << yes;
  for (const char* no : {"a.nfo", "a.srt", "a.jpg", "a.mkv.part", "noext", "a.", ".mkvx"})
    EXPECT_FALSE(isVideoPath(no)) << no;
}

TEST(FilesOf, MovieIsTheLargestVideo) {
  auto f = filesOf(torrent({{"Film/sample.mkv", 1'500'000'000},
                            {"Film/film.mkv", 10'000'000'000},
                            {"Film/film2.mkv", 10'000'000'000},
                            {"Film/film.nfo", 10}}),
                   "movie", "Начало", 0);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Movie);
  EXPECT_EQ(f->Movie->ID, 1);  // the first of the largest
  EXPECT_EQ(f->Movie->Label, "Начало");
  EXPECT_TRUE(f->Episodes.empty());
  EXPECT_TRUE(f->Extras.empty());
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
  auto f = filesOf(info, "tv", "Шоу", 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Episodes.size(), 2u);
  EXPECT_EQ(f->Episodes[0].ID, 2);
  EXPECT_EQ(f->Episodes[0].Season, 2);
  EXPECT_EQ(f->Episodes[1].Label, "Серия 2");
  ASSERT_EQ(f->Extras.size(), 1u);
  EXPECT_EQ(f->Extras[0].ID, 4);
  EXPECT_FALSE(f->Movie);
  // Season 0 selected: every season.
  EXPECT_EQ(filesOf(info, "tv", "Шоу", 0)->Episodes.size(), 4u);
  // Episodes without a season number take the selected one.
  auto bare = filesOf(torrent({{"Show/01.mkv", 1}, {"Show/02.mkv", 1}, {"Show/03.mkv", 1}}),
                      "anime", "Шоу", 2);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->Episodes.size(), 3u);
  EXPECT_EQ(bare->Episodes[2].Season, 2);
  EXPECT_EQ(bare->Episodes[2].Episode, 3);
}

TEST(FilesOf, UngroupedVideosInPathOrder) {
  // One numbered file among three: no grouping, so path order and cleaned names.
  auto f = filesOf(torrent({{"Doc/Part two.mkv", 1}, {"Doc/Intro.mkv", 1}, {"Doc/Part.1.avi", 1}}),
                   "tv", "Док", 3);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->Episodes.size(), 3u);
  EXPECT_EQ(f->Episodes[0].ID, 1);
  EXPECT_EQ(f->Episodes[0].Episode, 1);
  EXPECT_EQ(f->Episodes[0].Season, 3);
  EXPECT_EQ(f->Episodes[1].ID, 0);  // byte order: " " sorts before "."
  EXPECT_EQ(f->Episodes[2].ID, 2);
  EXPECT_EQ(f->Episodes[1].Label, media::CleanName("Doc/Part two.mkv"));
  EXPECT_TRUE(f->Extras.empty());
}

TEST(FilesOf, Failures) {
  auto none = filesOf(torrent({{"a.nfo", 1}, {"a.srt", 1}, {"a.jpg", 1}}), "tv", "Шоу", 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no video in the release");
}

TEST(JobKey, Format) {
  EXPECT_EQ(job_key("t1", {"Дубляж", "4K", 2}), "t1|{Voice:Дубляж Quality:4K Season:2}");
  EXPECT_EQ(job_key("m1", {}), "m1|{Voice: Quality: Season:0}");
}

}  // namespace
}  // namespace lanto

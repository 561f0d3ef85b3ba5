#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ebml_build.hpp"
#include "media/duration.hpp"
#include "media/tracks.hpp"
#include "testkit/testkit.hpp"

namespace lanto::media {

namespace {

Result<std::vector<Track>> tracks_of(const std::string& data, int64_t limit = 8 << 20) {
  return audio_tracks(reader_of(data), limit);
}

}  // namespace

TEST(Tracks, HandMadeFilesAndLanguages) {
  std::string tracks =
      el(0x1654AE6B,
         entry(1, "Video") +
             entry(2, "Дубляж", {{0x22B59C, std::string("rus\0", 4)}, {0x22B59D, "ru"}}) +
             entry(2, "", {{0x22B59D, "ru"}, {0x22B59C, "rus"}}) +
             entry(2, std::string("Original\0\0", 10), {{0x22B59C, "eng"}}) + el(0xEC, "void"));
  std::string file =
      head() + el(0x18538067, el(0x114D9B74, "seekhead") + el(0xEC, std::string(100, '\0')) +
                                  tracks + el(0x1F43B675, "data"));
  auto got = tracks_of(file);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].number, 1);
  EXPECT_EQ((*got)[0].name, "Дубляж");
  EXPECT_EQ((*got)[0].language, "ru") << "LanguageBCP47 after Language wins";
  EXPECT_EQ((*got)[1].name, "");
  EXPECT_EQ((*got)[1].language, "ru") << "LanguageBCP47 before Language wins too";
  EXPECT_EQ((*got)[2].name, "Original");
  EXPECT_EQ((*got)[2].language, "eng");
  EXPECT_EQ(
      to_json_line(*got),
      "[{\"number\":1,\"name\":\"Дубляж\",\"language\":\"ru\"},{\"number\":2,\"language\":\"ru\"},"
      "{\"number\":3,\"name\":\"Original\",\"language\":\"eng\"}]\n");
}

TEST(Tracks, HostileHeadsFailCleanly) {
  std::string tracks = el(0x1654AE6B, entry(2, "A"));
  struct Case {
    std::string what, data;
    std::string err;  // empty: any error
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"not matroska",
       std::string("\x00\x00\x00\x18"
                   "ftypmp42",
                   12),
       "not a Matroska file"},
      {"zero-length id", std::string("\x00\x42", 2), "not a Matroska file"},
      {"zero size byte", id(0x1A45DFA3) + std::string("\x00", 1), "not a Matroska file"},
      {"truncated header", head().substr(0, 3), ""},
      {"no segment", head() + el(0x1654AE6B, ""), "not a Matroska file"},
      {"cluster first", head() + el(0x18538067, el(0x1F43B675, "x") + tracks),
       "no track list before the media data"},
      {"unknown-size element", head() + id(0x18538067) + vint(100) + unknown_size(0x114D9B74),
       "not a Matroska file"},
      {"unknown-size tracks", head() + id(0x18538067) + vint(100) + unknown_size(0x1654AE6B),
       "not a Matroska file"},
      {"tracks of 2^56",
       head() + id(0x18538067) + vint(100) + id(0x1654AE6B) + vint((1ULL << 56) - 2, 8),
       "unexpected EOF"},
      {"skip of 2^56",
       head() + id(0x18538067) + vint(100) + id(0x114D9B74) + vint((1ULL << 56) - 2, 8),
       "unexpected EOF"},
      {"tracks cut short", head() + id(0x18538067) + vint(100) + id(0x1654AE6B) + vint(50) + "abc",
       "unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto got = tracks_of(c.data);
    ASSERT_FALSE(got) << c.what;
    if (!c.err.empty()) {
      EXPECT_EQ(got.error().text(), c.err) << c.what;
    }
  }
  // Past the 8 MiB limit: refused before reading (or reserving) the body.
  std::string big = head() + id(0x18538067) + vint(100) + id(0x1654AE6B) + vint(9 << 20);
  auto over = tracks_of(big + std::string(100, 'x'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "unexpected EOF");
  // Garbage inside Tracks ends the walk quietly.
  auto junk = tracks_of(
      head() + el(0x18538067, el(0x1654AE6B, entry(2, "A") + std::string("\x00\x01\x02", 3))));
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->size(), 1u);
}

TEST(Tracks, FfmpegMadeMatroska) {
  testkit::TempDir d;
  std::string out = d.file("t.mkv");
  auto r = testkit::run_process({"/usr/bin/ffmpeg",
                                 "-loglevel",
                                 "error",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=64x48:rate=5:duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=duration=1",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=duration=1",
                                 "-map",
                                 "0:v",
                                 "-map",
                                 "1:a",
                                 "-map",
                                 "2:a",
                                 "-map",
                                 "3:a",
                                 "-map",
                                 "4:a",
                                 "-c:v",
                                 "libx264",
                                 "-c:a",
                                 "aac",
                                 "-metadata:s:a:0",
                                 "title=Дубляж",
                                 "-metadata:s:a:0",
                                 "language=rus",
                                 "-metadata:s:a:1",
                                 "title=DreamCast",
                                 "-metadata:s:a:2",
                                 "title=Original",
                                 "-metadata:s:a:2",
                                 "language=eng",
                                 out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  auto got = tracks_of(ss.str());
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0].name, "Дубляж");
  EXPECT_EQ((*got)[0].language, "rus");
  EXPECT_EQ((*got)[1].name, "DreamCast");
  EXPECT_EQ((*got)[2].name, "Original");
  EXPECT_EQ((*got)[3].name, "");
  EXPECT_EQ((*got)[3].number, 4);

  // TrackFor over those names.
  EXPECT_EQ(track_for(*got, "Dream Cast"), 2);
  EXPECT_EQ(track_for(*got, "Дубляж"), 1);
  EXPECT_EQ(track_for(*got, "ДУБЛЯЖ"), 1);
  EXPECT_EQ(track_for(*got, ""), 0);
  EXPECT_EQ(track_for(*got, "Многоголосый"), 0);
  EXPECT_EQ(track_for(*got, " - ._"), 0) << "squashes to nothing";
  EXPECT_EQ(track_for(*got, "Original (eng)"), 3) << "the voice contains the name";

  // ffmpeg writes the length into the Segment Info when it finishes.
  auto length = duration_seconds(ss.str());
  ASSERT_TRUE(length) << length.error().text();
  EXPECT_NEAR(*length, 1.0, 0.1);
}

}  // namespace lanto::media

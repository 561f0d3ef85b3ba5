// An MP4's length from its movie header, wherever the movie box sits.
#include "media/mp4_duration.hpp"

#include <gtest/gtest.h>

#include "ebml_build.hpp"

namespace lanto::media {
namespace {

std::string box(const std::string& type, const std::string& body) {
  return be(8 + body.size(), 4) + type + body;
}
std::string mvhd(int version, uint64_t scale, uint64_t duration) {
  std::string body = be(static_cast<uint64_t>(version) << 24, 4);  // version and flags
  if (version == 1)
    body += be(0, 8) + be(0, 8) + be(scale, 4) + be(duration, 8);
  else
    body += be(0, 4) + be(0, 4) + be(scale, 4) + be(duration, 4);
  return box("mvhd", body + std::string(80, '\0'));
}
const std::string kFtyp = box("ftyp", "isom" + be(512, 4) + "isomiso2mp41");
const std::string kMdat = box("mdat", std::string(5000, 'x'));

// Reads from the bytes and counts what was read.
struct File {
  std::string bytes;
  int64_t read = 0;
  Result<double> length() {
    return mp4_duration_seconds(
        [this](int64_t at, int64_t n) -> Result<std::string> {
          if (at < 0 || at > static_cast<int64_t>(bytes.size())) return fail("out of the file");
          std::string got = bytes.substr(static_cast<size_t>(at), static_cast<size_t>(n));
          read += static_cast<int64_t>(got.size());
          return got;
        },
        static_cast<int64_t>(bytes.size()));
  }
};

TEST(Mp4Duration, WhereverTheMovieBoxSits) {
  struct Case {
    const char* name;
    std::string bytes;
    double want;
  } cases[] = {
      {"made for streaming: moov first", kFtyp + box("moov", mvhd(0, 1000, 1434500)) + kMdat,
       1434.5},
      {"moov at the end", kFtyp + kMdat + box("moov", box("trak", "") + mvhd(0, 600, 1800)), 3},
      {"64-bit times", kFtyp + box("moov", mvhd(1, 90000, 90000ULL * 7200)) + kMdat, 7200},
      {"a 64-bit box size",
       kFtyp + be(1, 4) + "mdat" + be(16 + 100, 8) + std::string(100, 'x') +
           box("moov", mvhd(0, 1, 42)),
       42},
  };
  for (auto& c : cases) {
    File f{c.bytes};
    auto got = f.length();
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_DOUBLE_EQ(*got, c.want) << c.name;
    EXPECT_LT(f.read, 200) << c.name << ": only headers and the movie header are read";
  }
}

TEST(Mp4Duration, BadFilesAreClearErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"no movie box", kFtyp + kMdat, "no moov box"},
      {"no movie header", kFtyp + box("moov", box("trak", "")), "no mvhd box"},
      {"a box past its parent", kFtyp + be(999999, 4) + "mdat", "does not fit"},
      {"a box smaller than its header", kFtyp + be(4, 4) + "mdat", "does not fit"},
      {"no length", kFtyp + box("moov", mvhd(0, 1000, 0)), "names no length"},
      {"an unknown length", kFtyp + box("moov", mvhd(0, 1000, 0xFFFFFFFF)), "names no length"},
      {"no time scale", kFtyp + box("moov", mvhd(0, 0, 5)), "names no length"},
      {"a header cut short", kFtyp + box("moov", box("mvhd", "\1")), "cut short"},
      {"not MP4 at all", std::string("\x1a\x45\xdf\xa3 matroska"), "does not fit"},
  };
  for (auto& c : cases) {
    File f{c.bytes};
    auto got = f.length();
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().text().find(c.error), std::string::npos)
        << c.name << ": " << got.error().text();
  }
}

}  // namespace
}  // namespace lanto::media

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "ebml_build.hpp"
#include "media/duration.hpp"

namespace lanto::media {

namespace {

std::string f64(double d) {
  return be(std::bit_cast<uint64_t>(d), 8);
}
std::string f32(float f) {
  return be(std::bit_cast<uint32_t>(f), 4);
}
std::string info(const std::string& body) {
  return el(ebml::kInfo, body);
}
std::string file(const std::string& segment_body) {
  return head() + el(ebml::kSegment, segment_body);
}
constexpr uint32_t kScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;

}  // namespace

TEST(Duration, FromTheSegmentInfo) {
  struct Case {
    const char* name;
    std::string data;
    double seconds;  // 0: an error
  };
  std::string seek_head = el(0x114D9B74, std::string(300, '\0'));
  std::string whole = file(info(el(kDuration, f64(5))));
  std::vector<Case> cases = {
      {"default scale, 8-byte float", file(info(el(kDuration, f64(5'400'000)))), 5400},
      {"4-byte float", file(info(el(kDuration, f32(6000)))), 6},
      {"scale after the duration",
       file(info(el(kDuration, f64(90)) + el(kScale, be(1'000'000'000, 4)))), 90},
      {"after a seek head and the tracks",
       file(seek_head + el(ebml::kTracks, "") + info(el(kDuration, f64(1500)))), 1.5},
      {"no duration", file(info(el(kScale, be(1'000'000, 3)))), 0},
      {"a 3-byte float", file(info(el(kDuration, be(1, 3)))), 0},
      {"NaN", file(info(el(kDuration, f64(std::nan(""))))), 0},
      {"negative", file(info(el(kDuration, f64(-5)))), 0},
      {"zero scale", file(info(el(kScale, std::string(1, '\0')) + el(kDuration, f64(5)))), 0},
      {"media data first", file(el(ebml::kCluster, "x") + info(el(kDuration, f64(5)))), 0},
      {"cut short", whole.substr(0, whole.size() - 3), 0},
      {"not Matroska", "RIFF....AVI LIST", 0},
  };
  for (const Case& c : cases) {
    auto got = duration_seconds(c.data);
    if (c.seconds == 0) {
      EXPECT_FALSE(got) << c.name << ": " << *got;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      EXPECT_DOUBLE_EQ(*got, c.seconds) << c.name;
    }
  }
  auto missing = duration_seconds(file(el(ebml::kCluster, "x")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "no segment info before the media data");
}

TEST(Duration, AnInfoLargerThanTheLimitIsRefused) {
  std::string data = file(info(el(kDuration, f64(5)) + std::string(5000, '\0')));
  EXPECT_FALSE(duration_seconds(reader_of(data), 1000));
  EXPECT_TRUE(duration_seconds(reader_of(data), static_cast<int64_t>(data.size())));
}

}  // namespace lanto::media

#include "desktop/text/picture_cache.hpp"

#include <gtest/gtest.h>

namespace lanto::desktop {
namespace {

TEST(PictureCache, OneFetchServesEveryWaiter) {
  PictureCache<int, int> c(600);
  int fetches = 0;
  for (int card = 0; card < 10; ++card) fetches += c.ask("w185/a.jpg", card).fetch;
  EXPECT_EQ(fetches, 1);
  auto waiters = c.done("w185/a.jpg", 7);
  EXPECT_EQ(waiters.size(), 10u);
  auto again = c.ask("w185/a.jpg", 11);
  EXPECT_EQ(again.ready, std::optional<int>(7));
  EXPECT_FALSE(again.fetch);
}

TEST(PictureCache, FailuresAreNotRememberedAndTheLeastRecentGoesFirst) {
  PictureCache<int, int> c(2);
  ASSERT_TRUE(c.ask("x", 1).fetch);
  EXPECT_EQ(c.done("x", std::nullopt).size(), 1u);
  EXPECT_TRUE(c.ask("x", 2).fetch) << "a failed picture is fetched again";
  c.done("x", 1);
  c.ask("y", 3);
  c.done("y", 2);
  EXPECT_TRUE(c.ask("x", 4).ready);  // x is now the most recent
  c.ask("z", 5);
  c.done("z", 3);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_TRUE(c.ask("x", 6).ready);
  EXPECT_TRUE(c.ask("y", 7).fetch) << "y was the least recently used";
}

TEST(PictureId, SizeAndKeyWithItsSlash) {
  EXPECT_EQ(picture_id("w185", "/abc.jpg"), "w185/abc.jpg");
  EXPECT_EQ(picture_id("w342", "shiki:/system/a.jpg"), "w342/shiki:/system/a.jpg");
  EXPECT_EQ(image_path_key("shiki:/system/a.jpg"), "/shiki:/system/a.jpg");
}

TEST(WholePicture, ACutJpegIsNotShown) {
  std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(500, 'j') + "\xFF\xD9";
  EXPECT_TRUE(whole_picture(jpeg));
  EXPECT_TRUE(whole_picture(jpeg + std::string(10, '\0'))) << "padding after the end";
  EXPECT_FALSE(whole_picture(jpeg.substr(0, 300)));
  EXPECT_TRUE(whole_picture("\x89PNG\r\n\x1a\n...")) << "left to the decoder";
}

}  // namespace
}  // namespace lanto::desktop

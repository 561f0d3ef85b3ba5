#include "watch/release_cache.hpp"

#include <gtest/gtest.h>

namespace lanto::watch {
namespace {

TEST(ReleaseCacheTest, DropsEntriesPastEveryReuseAge) {
  int64_t now_s = 0;
  ReleaseCache c([&] { return ReleaseCache::Clock::time_point(std::chrono::seconds(now_s)); });
  auto found = std::make_shared<const trackers::SearchResult>(
      trackers::SearchResult{{trackers::Release{}}, {}});
  for (int i = 0; i < 100; ++i) c.put("t" + std::to_string(i), found);
  EXPECT_EQ(c.size(), 100u);
  now_s = 1800;
  c.put("fresh", found);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_TRUE(c.get("fresh"));
  c.put("bad",
        std::make_shared<const trackers::SearchResult>(trackers::SearchResult{{}, {"RuTor"}}));
  EXPECT_FALSE(c.get("bad"));
}

}  // namespace
}  // namespace lanto::watch

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "state/store.hpp"
#include "testkit/testkit.hpp"

namespace lanto::state {

using namespace std::chrono_literals;

TEST(Store, PrefsAndProgressOnARealFile) {
  testkit::TempDir d;
  std::string folder = d.file("conf/lanto");
  {
    auto s = Store::open(folder);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)->get_prefs(Context::background(), "m1"), Prefs{}) << "never chosen";
    ASSERT_TRUE((*s)->set_prefs(Context::background(), "m1", {"Дубляж", "1080p", 0}));
    ASSERT_TRUE((*s)->set_prefs(Context::background(), "m1", {"LostFilm", "4K", 2}));
    EXPECT_EQ((*s)->get_prefs(Context::background(), "m1"), (Prefs{"LostFilm", "4K", 2}));
    EXPECT_FALSE((*s)->get_progress(Context::background(), "m1"));
    Progress p{"m1", std::string(40, 'a'), 3, 1, 5, 612.5, 2400, false, 1};
    ASSERT_TRUE((*s)->set_progress(Context::background(), p));
  }
  // Reopening keeps the rows; the store stamped the time itself.
  auto s = Store::open(folder);
  ASSERT_TRUE(s);
  auto got = (*s)->get_progress(Context::background(), "m1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->position, 612.5);
  EXPECT_EQ(got->episode, 5);
  EXPECT_GE(got->updated, static_cast<int64_t>(std::time(nullptr)) - 5);
  EXPECT_EQ((*s)->get_prefs(Context::background(), "m1").voice, "LostFilm");
  EXPECT_EQ(to_json_line(*got),
            "{\"title_id\":\"m1\",\"hash\":\"" + std::string(40, 'a') +
                "\",\"file\":3,\"season\":1,\"episode\":5,\"position\":612.5,\"duration\":2400,"
                "\"finished\":false,\"updated\":" +
                std::to_string(got->updated) + "}\n");
}

TEST(Store, RecentIsLimitedAndNewestFirst) {
  testkit::TempDir d;
  auto s = Store::open(d.path());
  ASSERT_TRUE(s);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE((*s)->set_progress(Context::background(),
                                   {"t" + std::to_string(i), "", 0, 0, 0, 1.0 * i, 0, false, 0}));
  }
  auto recent = (*s)->recent(Context::background(), 20);
  EXPECT_EQ(recent.size(), 20u);
  for (size_t i = 1; i < recent.size(); ++i) EXPECT_GE(recent[i - 1].updated, recent[i].updated);
}

TEST(Store, FolderThatCannotBeMadeFailsTheOpen) {
  testkit::TempDir d;
  FILE* f = std::fopen(d.file("file").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(Store::open(d.file("file/sub")));
}

}  // namespace lanto::state

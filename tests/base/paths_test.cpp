#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/paths.hpp"
#include "testkit/testkit.hpp"

namespace lanto::paths {

using testkit::ScopedEnv;

TEST(Paths, XdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<std::string> want;  // nullopt: an error
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf"},          {std::nullopt, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},         {"relative/conf", "/home/u", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    auto got = user_config_dir();
    if (c.want) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
  ScopedEnv x("XDG_CACHE_HOME", std::nullopt), h("HOME", "/home/u");
  EXPECT_EQ(user_cache_dir().value(), "/home/u/.cache");
  ScopedEnv t("TMPDIR", std::nullopt);
  EXPECT_EQ(temp_dir(), "/tmp");
}

TEST(Paths, MakeDirsCreatesParentsAndFailsOnFiles) {
  testkit::TempDir d;
  ASSERT_TRUE(make_dirs(d.file("a/b/c")));
  struct stat st {};
  EXPECT_EQ(::stat(d.file("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(make_dirs(d.file("a/b/c")));  // already there
  FILE* f = std::fopen(d.file("file").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(make_dirs(d.file("file/sub")));
}

}  // namespace lanto::paths

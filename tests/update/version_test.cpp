#include <gtest/gtest.h>

#include "release_kit.hpp"
#include "update/check.hpp"
#include "update/version.hpp"

namespace lanto::update {
namespace {

TEST(Version, ComparesNumberByNumber) {
  struct Case {
    const char* current;
    const char* latest;
    bool newer;
  };
  const Case cases[] = {
      {"v0.2.0", "v0.3.0", true},   {"v0.2.0", "0.10.0", true},
      {"v0.10.0", "v0.2.0", false}, {"v1.2", "1.2.0", false},
      {"1.2.0", "v1.2", false},     {"v0.2.0", "0.2", false},
      {"v0.2.0", "v0.2.0.1", true}, {"dev", "v99.0.0", false},
      {"v0.2.0", "dev", false},     {"v0.2.0", "v0.3.x", false},
      {"v0.2.0", "v0..3", false},   {"v0.2.0", "", false},
      {"v0.2.0", "vv0.3.0", false}, {"v0.2.0", "+1.0", true},
      {"v0.2.0", "1.-1", true},     {"v0.2.0", "99999999999999999999", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer(c.current, c.latest), c.newer) << c.current << " -> " << c.latest;
  }
}

TEST(Version, ReadsTheFirst64BytesTrimmed) {
  EXPECT_EQ(version_file_text(" v0.3.0\r\n"), "v0.3.0");
  std::string long_file = "v0.3.0" + std::string(94, 'x');
  ASSERT_EQ(long_file.size(), 100u);
  EXPECT_EQ(version_file_text(long_file), long_file.substr(0, 64));
  // What lies past byte 64 never counts, not even a line break.
  EXPECT_EQ(version_file_text(std::string(63, ' ') + "7" + "\n8"), "7");
  EXPECT_EQ(version_file_text("\n \t"), "");
}

TEST(Latest, ReadsTheVersionFile) {
  struct Case {
    std::string name;
    kit::Answer answer;
    std::string current;
    std::string want_version;
    bool want_newer;
    std::string want_error;
  };
  const std::vector<Case> cases = {
      {"newer", {200, "v0.3.0\n"}, "v0.2.0", "v0.3.0", true, ""},
      {"same", {200, "v0.2.0"}, "v0.2.0", "v0.2.0", false, ""},
      {"shorter equal", {200, "0.2"}, "v0.2.0", "0.2", false, ""},
      {"dev build", {200, "v0.3.0"}, "dev", "v0.3.0", false, ""},
      {"garbage", {200, "<html>\x01\xff\n"}, "v0.2.0", "<html>\x01\xff", false, ""},
      {"100 bytes",
       {200, "v0.3.0" + std::string(94, '9')},
       "v0.2.0",
       "v0.3.0" + std::string(58, '9'),
       false,
       ""},
      {"missing", {404, "gone"}, "v0.2.0", "", false, "version.txt: 404 Not Found"},
      {"server error", {503, ""}, "v0.2.0", "", false, "version.txt: 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    kit::Site site({{"/downloads/version.txt", c.answer}});
    auto got = latest(Context::background(), Site{site.url(), ""}, c.current);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), c.want_error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->version, c.want_version) << c.name;
    EXPECT_EQ(got->newer, c.want_newer) << c.name;
  }
}

TEST(Latest, UnreachableSiteIsAnError) {
  auto got = latest(Context::background(), Site{"http://127.0.0.1:1", ""}, "v0.2.0");
  ASSERT_FALSE(got);
  EXPECT_TRUE(is(got.error(), Kind::refused)) << got.error().text();
}

TEST(Supported, NeedsAWritableProgramFolder) {
  EXPECT_TRUE(supported(::testing::TempDir()));
  // /proc takes no new files, not even from root.
  for (const char* dir : {"/proc", "/nonexistent/lanto"}) {
    auto r = supported(dir);
    ASSERT_FALSE(r) << dir;
    EXPECT_EQ(r.error().text(),
              "нет прав на запись в папку с программой — обновите через установщик с сайта");
  }
}

}  // namespace
}  // namespace lanto::update

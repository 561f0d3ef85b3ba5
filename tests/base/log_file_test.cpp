#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/log.hpp"
#include "testkit/testkit.hpp"

namespace lanto::log {
namespace {

constexpr int64_t kLimit = int64_t{4} * 1024 * 1024;

TEST(LogToFile, AppendsAndEmptiesAnOversizedFileFirst) {
  testkit::TempDir dir;
  struct Case {
    int64_t before;
    bool emptied;
  };
  for (const Case c : {Case{5'000'000, true}, Case{4'000'000, false}, Case{kLimit, false}}) {
    std::string path = dir.file("window.log");
    std::filesystem::remove(path);
    std::ofstream(path).close();
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.before));
    ASSERT_TRUE(log_to_file(path, kLimit)) << c.before;
    info("opened", {{"k", 1}});
    log_to_stderr();
    auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    if (c.emptied) {
      EXPECT_LT(size, 200) << c.before;
    } else {
      EXPECT_GT(size, c.before) << c.before;
      EXPECT_LT(size, c.before + 200) << c.before;
    }
  }
  // A fresh file is created (0644 under the usual mask); the line is the
  // text form with its time.
  std::string fresh = dir.file("new.log");
  mode_t mask = ::umask(022);
  ASSERT_TRUE(log_to_file(fresh, kLimit));
  ::umask(mask);
  warn("shown to the viewer", {{"err", "boom"}});
  log_to_stderr();
  std::ifstream in(fresh);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(line.starts_with("time=")) << line;
  EXPECT_NE(line.find("level=WARN msg=\"shown to the viewer\" err=boom"), std::string::npos)
      << line;
  EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

TEST(LogToFile, AMissingFolderIsAnErrorAndNothingIsCreated) {
  testkit::TempDir dir;
  auto r = log_to_file(dir.file("no/such/window.log"), kLimit);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("window.log"), std::string::npos) << r.error().text();
  EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

}  // namespace
}  // namespace lanto::log

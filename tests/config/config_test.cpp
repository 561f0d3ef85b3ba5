#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "config/config.hpp"
#include "testkit/testkit.hpp"

namespace lanto::config {

using testkit::ScopedEnv;
using testkit::TempDir;

class ConfigTest : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", home_.path()};
  std::string path_ = home_.file("lanto/config.toml");

  void put(const std::string& text) {
    std::filesystem::create_directories(home_.file("lanto"));
    std::ofstream(path_) << text;
  }
  std::string file() { return files::read(path_).value_or("<missing>"); }
};

TEST_F(ConfigTest, MissingFileIsCreatedInTheExactLayout) {
  auto c = load();
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(*c, defaults());
  EXPECT_EQ(
      file(),
      "listen = \"0.0.0.0:9200\"\n"
      "cache_mb = 1024\n"
      "readahead_mb = 256\n"
      "upload_kib = 100\n"
      "idle_drop_secs = 300\n"
      "extra_trackers = [\"http://retracker.local/announce\", \"http://bt.t-ru.org/ann?magnet\", "
      "\"udp://opentor.org:2710\", \"udp://tracker.opentrackr.org:1337/announce\", "
      "\"udp://exodus.desync.com:6969/announce\", \"udp://tracker.torrent.eu.org:6969/announce\", "
      "\"http://tracker.nnmclub.to:6961/announce\", \"http://bt.t-ru.org/announce\"]\n"
      "update_url = \"https://dl.lanto.app/catalog\"\n"
      "config_version = 1\n"
      "\n"
      "[trackers]\n"
      "  rutor = true\n"
      "  nnm = true\n");
  // A second load reads the same record back.
  EXPECT_EQ(load().value(), defaults());
}

TEST_F(ConfigTest, PartialAndOldFiles) {
  struct Case {
    std::string file;
    std::function<void(Config&)> want;  // applied to the defaults
    bool rewritten;
  };
  const Case cases[] = {
      {"cache_mb = 2048\n", [](Config& c) { c.cache_mb = 2048; }, true},
      {"listen = \"127.0.0.1:9200\"\n", [](Config&) {}, true},
      {"listen = \"127.0.0.1:9200\"\nconfig_version = 1\n",
       [](Config& c) { c.listen = "127.0.0.1:9200"; }, false},
      {"listen = \"127.0.0.1:8080\"\n", [](Config& c) { c.listen = "127.0.0.1:8080"; }, true},
      {"extra_trackers = []\nconfig_version = 1\n", [](Config& c) { c.extra_trackers.clear(); },
       false},
      {"extra_trackers = [\"udp://a:1\"]\nconfig_version = 1\n[trackers]\nnnm = false\nunknown = "
       "3\n",
       [](Config& c) {
         c.extra_trackers = {"udp://a:1"};
         c.trackers.nnm = false;
       },
       false},
      {"config_version = 0\nupload_kib = 0\n", [](Config& c) { c.upload_kib = 0; }, true},
  };
  for (const Case& tc : cases) {
    put(tc.file);
    auto got = load();
    ASSERT_TRUE(got) << tc.file << ": " << got.error().text();
    Config want = defaults();
    tc.want(want);
    EXPECT_EQ(*got, want) << tc.file;
    if (tc.rewritten) {
      EXPECT_EQ(file(), format(want)) << tc.file;
    } else {
      EXPECT_EQ(file(), tc.file) << "must not be rewritten";
    }
  }
}

TEST_F(ConfigTest, BadFilesFailAndStayUntouched) {
  const std::string cases[] = {
      "cache_mb = \"big\"\n",
      "listen = 9200\n",
      "extra_trackers = \"udp://a:1\"\n",
      "extra_trackers = [1, 2]\n",
      "[trackers]\nrutor = \"yes\"\n",
      "cache_mb = 1.5\n",
      "this is not toml\n",
  };
  for (const std::string& text : cases) {
    put(text);
    auto got = load();
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().text().find("config.toml"), std::string::npos) << got.error().text();
    EXPECT_EQ(file(), text);
  }
  put("cache_mb = \"big\"\n");
  EXPECT_NE(load().error().text().find("cache_mb"), std::string::npos);
  put("cache_mb = 1\nthis is not toml\n");
  EXPECT_NE(load().error().text().find("config.toml: line 2"), std::string::npos)
      << load().error().text();
}

TEST_F(ConfigTest, UnreadableFileIsAnErrorNamingIt) {
  // A folder where the file should be: it exists and cannot be read as one.
  std::filesystem::create_directories(path_);
  auto got = load();
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text().find("config.toml"), std::string::npos) << got.error().text();
  EXPECT_TRUE(std::filesystem::is_directory(path_)) << "left as it was";
}

TEST_F(ConfigTest, FolderThatCannotBeCreatedIsAnError) {
  std::ofstream(home_.file("notadir")) << "x";
  ScopedEnv bad("XDG_CONFIG_HOME", home_.file("notadir"));
  auto got = load();
  ASSERT_FALSE(got);
}

TEST(ConfigDir, FallsBackToTheWorkingDirectory) {
  {
    ScopedEnv x("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(dir(), "lanto");
  }
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt), h("HOME", "/home/v");
  EXPECT_EQ(dir(), "/home/v/.config/lanto");
}

}  // namespace lanto::config

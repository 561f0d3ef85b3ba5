#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <toml++/toml.h>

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
      "# The player: \"auto\" (mpv, else VLC), \"mpv\" or \"vlc\".\n"
      "player = \"auto\"\n"
      "# Empty, or http://, https://, socks5:// or socks5h:// host:port, with user:password@\n"
      "# when the proxy asks for them: tracker pages, images, catalog and program updates.\n"
      "proxy = \"\"\n"
      "# true: BitTorrent's own peer and tracker connections go through the socks5 proxy\n"
      "# too, host names resolved by the proxy. No peer can then connect to lanto, so\n"
      "# fewer peers are found and videos start slower.\n"
      "peer_proxy = false\n"
      "# The trackers' addresses: a mirror's where the usual one is blocked.\n"
      "rutor_url = \"https://rutor.info\"\n"
      "nnm_url = \"https://nnmclub.to\"\n"
      "config_version = 2\n"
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
      {"listen = \"127.0.0.1:9200\"\nconfig_version = 2\n",
       [](Config& c) { c.listen = "127.0.0.1:9200"; }, false},
      // The first layout's files keep every value, loopback included.
      {"listen = \"127.0.0.1:9200\"\nconfig_version = 1\n",
       [](Config& c) { c.listen = "127.0.0.1:9200"; }, true},
      {"listen = \"127.0.0.1:8080\"\n", [](Config& c) { c.listen = "127.0.0.1:8080"; }, true},
      {"extra_trackers = []\nconfig_version = 2\n", [](Config& c) { c.extra_trackers.clear(); },
       false},
      {"extra_trackers = [\"udp://a:1\"]\nconfig_version = 2\n[trackers]\nnnm = false\nunknown = "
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
      "proxy = \"ftp://host:21\"\n",
      "peer_proxy = \"yes\"\n",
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

TEST_F(ConfigTest, AVersionOneFileKeepsEveryValueAndWhatThisBuildDoesNotKnow) {
  put("listen = \"127.0.0.1:9300\"\ncache_mb = 512\nupload_kib = 0\n"
      "extra_trackers = [\"udp://a:1\"]\nupdate_url = \"\"\nconfig_version = 1\n"
      "newer_key = \"kept\"\nnumbers = [1, 2]\n"
      "[trackers]\n  rutor = false\n  nnm = true\n  kinozal = true\n"
      "[trackers.mirrors]\nrutor = [\"https://a\", \"https://b\"]\n"
      "[window]\nwidth = 1280\n");
  auto got = load();
  ASSERT_TRUE(got) << got.error().text();
  Config want = defaults();
  want.listen = "127.0.0.1:9300";
  want.cache_mb = 512;
  want.upload_kib = 0;
  want.extra_trackers = {"udp://a:1"};
  want.update_url = "";
  want.trackers.rutor = false;
  EXPECT_EQ(*got, want);
  std::string text = file();
  EXPECT_NE(text.find("config_version = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rutor_url = \"https://rutor.info\"\n"), std::string::npos) << text;
  // The unknown keys and tables are still there, each where TOML wants it.
  auto again = toml::parse(text);
  EXPECT_EQ(again["newer_key"].value_or(std::string()), "kept");
  EXPECT_EQ(again["numbers"].as_array()->size(), 2u);
  EXPECT_EQ(again["trackers"]["kinozal"].value_or(false), true);
  EXPECT_EQ(again["window"]["width"].value_or(0), 1280);
  EXPECT_EQ(again["trackers"]["mirrors"]["rutor"].as_array()->size(), 2u) << text;
  // Read once more: nothing to migrate, and the file stays as it is.
  EXPECT_EQ(load().value(), want);
  EXPECT_EQ(file(), text);
}

TEST_F(ConfigTest, AFileWithAProxyPasswordIsTheOwnersAlone) {
  struct Case {
    std::string proxy;
    unsigned mode;
  };
  const Case cases[] = {
      {"socks5h://viewer:s3cr%40t@10.0.0.1:1080", 0600},
      {"http://viewer@10.0.0.1:3128", 0644},
      {"", 0644},
  };
  for (const Case& tc : cases) {
    put("config_version = 2\nmine = 1\n");
    Config c = defaults();
    c.proxy = tc.proxy;
    ASSERT_TRUE(save(path_, c)) << tc.proxy;
    auto st = std::filesystem::status(path_);
    EXPECT_EQ(static_cast<unsigned>(st.permissions()), tc.mode) << tc.proxy;
    EXPECT_NE(file().find("mine = 1"), std::string::npos) << tc.proxy;
    EXPECT_EQ(load().value().proxy, tc.proxy);
  }
}

// A file the viewer wrote by hand with a password in it is made the owner's
// alone at the next start.
TEST_F(ConfigTest, AHandWrittenFileWithAPasswordIsMadeTheOwnersAloneAtLoad) {
  for (auto [proxy, mode] : {std::pair{"socks5h://viewer:pw@10.0.0.1:1080", 0600u},
                             {"socks5h://10.0.0.1:1080", 0644u}}) {
    put(std::string("config_version = 2\nproxy = \"") + proxy + "\"\n");
    std::filesystem::permissions(path_, std::filesystem::perms(0644));
    ASSERT_TRUE(load()) << proxy;
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path_).permissions()), mode) << proxy;
  }
}

TEST_F(ConfigTest, ValuesOfTheWrongFormAreRefusedWithTheKeyAndTheReason) {
  struct Case {
    std::function<void(Config&)> set;
    std::string error;  // empty: accepted
  };
  Limits limits;
  limits.ram_mb = 8192;
  limits.cache_mb_max = 6144;
  const Case cases[] = {
      {[](Config& c) { c.proxy = "ftp://h:21"; },
       "proxy: scheme \"ftp\" is not one of http, https, socks5, socks5h"},
      {[](Config& c) { c.proxy = "socks5://:1080"; }, "proxy: no host"},
      {[](Config& c) { c.proxy = "socks5://user:pw@"; }, "proxy: no host"},
      {[](Config& c) { c.proxy = "http://h:70000"; }, "proxy: the port is above 65535"},
      {[](Config& c) { c.proxy = "h:3128"; }, "proxy: not a URL: it needs a scheme and \"://\""},
      {[](Config& c) { c.proxy = "socks5h://u:p@[::1]:9050"; }, ""},
      {[](Config& c) { c.proxy = "HTTP://proxy.lan"; }, ""},
      {[](Config& c) { c.peer_proxy = true; }, "peer_proxy: needs a socks5:// or socks5h:// proxy"},
      {[](Config& c) {
         c.peer_proxy = true;
         c.proxy = "http://h:3128";
       },
       "peer_proxy: needs a socks5:// or socks5h:// proxy"},
      {[](Config& c) { c.player = "winamp"; }, "player: \"winamp\" is not one of auto, mpv, vlc"},
      {[](Config& c) { c.rutor_url = "rutor.info"; },
       "rutor_url: not an http:// or https:// address"},
      {[](Config& c) { c.nnm_url = "https:///forum"; }, "nnm_url: no host"},
      {[](Config& c) { c.nnm_url = "https://nnm.mirror/?x=1"; },
       "nnm_url: a base address has no query and no spaces"},
      {[](Config& c) { c.cache_mb = 63; }, "cache_mb: 63 is outside 64..6144"},
      {[](Config& c) { c.cache_mb = 6145; }, "cache_mb: 6145 is outside 64..6144"},
      {[](Config& c) { c.upload_kib = -1; }, "upload_kib: -1 is outside 0..1000000"},
      {[](Config& c) { c.listen = "0.0.0.0:70000"; },
       "listen: \"0.0.0.0:70000\" has no port from 1 to 65535"},
      {[](Config& c) { c.listen = "127.0.0.1:8080"; }, ""},
  };
  for (const Case& tc : cases) {
    Config c = defaults();
    tc.set(c);
    auto ok = check_for_saving(c, limits);
    if (tc.error.empty()) {
      EXPECT_TRUE(ok) << ok.error().text();
    } else {
      ASSERT_FALSE(ok) << tc.error;
      EXPECT_EQ(ok.error().text(), tc.error);
    }
  }
}

TEST_F(ConfigTest, AFailedSaveLeavesTheOldFileWhole) {
  put("config_version = 2\ncache_mb = 2048\n");
  std::string before = file();
  // The new file's place is taken, as in a folder the program may not write.
  std::filesystem::create_directories(path_ + ".new/x");
  Config c = defaults();
  c.cache_mb = 4096;
  auto wrote = save(path_, c);
  ASSERT_FALSE(wrote);
  EXPECT_NE(wrote.error().text().find("config.toml.new"), std::string::npos)
      << wrote.error().text();
  EXPECT_EQ(file(), before);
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

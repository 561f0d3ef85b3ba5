// The real executable, run as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "base/files.hpp"
#include "base/http_client.hpp"
#include "base/instance.hpp"
#include "cli/cli.hpp"
#include "config/config.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

using namespace std::chrono_literals;
using testkit::TempDir;

class CliTest : public ::testing::Test {
 protected:
  TempDir home_;
  std::map<std::string, std::string> env_{{"XDG_CONFIG_HOME", home_.file("cfg")},
                                          {"XDG_CACHE_HOME", home_.file("cache")},
                                          {"HOME", home_.path()}};
  testkit::ProcessResult lanto(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(LANTO_BIN_PATH));
    return testkit::run_process(args, env_, 30s);
  }
  bool config_exists() {
    struct stat st {};
    return ::stat(home_.file("cfg/lanto/config.toml").c_str(), &st) == 0;
  }
};

TEST_F(CliTest, VersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"version"}, 0, "lanto v0.2.0\n", ""},
      {{"--version"}, 0, "lanto v0.2.0\n", ""},
      {{"version", "extra", "args"}, 0, "lanto v0.2.0\n", ""},
      {{"foo"}, 1, "", "lanto: unknown command \"foo\"; usage: lanto [serve | ui <url>]\n"},
      {{"Serve"}, 1, "", "lanto: unknown command \"Serve\"; usage: lanto [serve | ui <url>]\n"},
      {{"a\"b"}, 1, "", "lanto: unknown command \"a\\\"b\"; usage: lanto [serve | ui <url>]\n"},
      {{"ui"}, 1, "", "lanto: usage: lanto ui <server url>\n"},
  };
  for (const Case& c : cases) {
    auto r = lanto(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_FALSE(config_exists()) << "version and usage errors never touch the configuration";
}

TEST_F(CliTest, TheWindowWithoutADisplayIsAClearError) {
  env_["DISPLAY"] = "";  // unset
  env_["WAYLAND_DISPLAY"] = "";
  env_["QT_QPA_PLATFORM"] = "";
  auto r = lanto({"ui", "http://127.0.0.1:9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
#if LANTO_WITH_WINDOW
  EXPECT_EQ(r.err,
            "lanto: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
            "set)\n");
#else
  EXPECT_EQ(r.err, "lanto: the window is not part of this build\n");
#endif
}

TEST_F(CliTest, ServeCreatesConfigAnswersPingAndASecondServeFails) {
  int port = testkit::free_port();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  {
    // An empty folder first: the file is created with the defaults.
    auto first =
        testkit::Child({std::string(LANTO_BIN_PATH), "serve"}, env_, home_.file("first.log"));
    ASSERT_TRUE(testkit::eventually([&] { return config_exists(); }, 10s));
    first.kill_now();
    config::Config want = config::defaults();
    EXPECT_EQ(files::read(home_.file("cfg/lanto/config.toml")).value(), config::format(want));
  }
  config::Config cfg = config::defaults();
  cfg.listen = addr;
  cfg.extra_trackers.clear();
  cfg.update_url.clear();
  std::ofstream(home_.file("cfg/lanto/config.toml")) << config::format(cfg);

  testkit::Child serve({std::string(LANTO_BIN_PATH), "serve"}, env_, home_.file("serve.log"));
  std::string base = "http://" + addr;
  ASSERT_TRUE(testkit::eventually([&] { return instance::ping(base); }, 20s));
  auto log = files::read(home_.file("serve.log")).value_or("");
  EXPECT_NE(log.find("msg=starting cache_mb=1024 readahead_mb=256"), std::string::npos) << log;
  EXPECT_NE(log.find("msg=listening addr=" + addr), std::string::npos) << log;

  auto second = lanto({"serve"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("lanto: listen tcp " + addr + ": bind: address already in use\n"),
            std::string::npos)
      << second.err;
}

#if LANTO_WITH_WINDOW
TEST_F(CliTest, OpenHandsEachArgumentToTheRunningService) {
  int port = testkit::free_port();
  std::string addr = "127.0.0.1:" + std::to_string(port);
  config::Config cfg = config::defaults();
  cfg.listen = addr;
  cfg.extra_trackers.clear();
  cfg.update_url.clear();
  std::filesystem::create_directories(home_.file("cfg/lanto"));
  std::ofstream(home_.file("cfg/lanto/config.toml")) << config::format(cfg);
  env_["DISPLAY"] = "";  // the window it starts fails at once: this test takes the hand-overs
  env_["WAYLAND_DISPLAY"] = "";
  testkit::Child serve({std::string(LANTO_BIN_PATH), "serve"}, env_, home_.file("serve.log"));
  std::string base = "http://" + addr;
  ASSERT_TRUE(testkit::eventually([&] { return instance::ping(base); }, 20s));

  std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
  auto r = lanto({"open", magnet, "file:///tmp/%D0%A4.torrent"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto take = [&] {
    auto got = httpc::fetch(Context::background(), {.method = "POST",
                                                    .url = base + "/api/opening/take",
                                                    .headers = {{"X-Lanto", "1"}},
                                                    .body = "{}",
                                                    .timeout = 5s});
    return got ? std::to_string(got->status) + " " + got->body : got.error().text();
  };
  EXPECT_EQ(take(), "200 {\"kind\":\"magnet\",\"value\":\"" + magnet + "\"}\n");
  EXPECT_EQ(take(), "200 {\"kind\":\"file\",\"value\":\"/tmp/Ф.torrent\"}\n");
  EXPECT_EQ(take(), "204 ");
}
#endif

TEST_F(CliTest, BrokenConfigEndsTheStart) {
  std::filesystem::create_directories(home_.file("cfg/lanto"));
  std::ofstream(home_.file("cfg/lanto/config.toml")) << "cache_mb = \"big\"\n";
  auto r = lanto({"serve"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("lanto: ")) << r.err;
  EXPECT_NE(r.err.find("cache_mb"), std::string::npos) << r.err;
}

TEST(BaseUrl, LoopbackWithTheConfiguredPort) {
  config::Config c;
  for (auto [listen, want] : std::vector<std::pair<std::string, std::string>>{
           {"0.0.0.0:9200", "http://127.0.0.1:9200"},
           {"192.168.1.5:8080", "http://127.0.0.1:8080"},
           {"[::]:8080", "http://127.0.0.1:8080"},
           {":7000", "http://127.0.0.1:7000"}}) {
    c.listen = listen;
    EXPECT_EQ(cli::base_url(c), want);
  }
}

}  // namespace lanto

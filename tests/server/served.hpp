// A real Server answering on 127.0.0.1 for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "http/server.hpp"
#include "server/server.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

// The configuration tests run with: no extra trackers, a small cache.
inline config::Config test_server_config() {
  config::Config cfg = config::defaults();
  cfg.extra_trackers.clear();
  cfg.cache_mb = 64;
  cfg.readahead_mb = 16;
  cfg.update_url.clear();  // the download site is a fake, when a test wants one
  return cfg;
}

// The server's databases go to a fresh folder, never the user's own; a
// second Served given the first one's folder is the same user's next start.
class Served {
 public:
  explicit Served(const config::Config& cfg = test_server_config(), const Server::Deps& deps = {},
                  std::shared_ptr<testkit::TempDir> folder = nullptr)
      : home_kept(folder ? std::move(folder) : std::make_shared<testkit::TempDir>()),
        home(*home_kept) {
    auto s = Server::create(cfg, deps);
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    if (!s) return;
    server = std::move(*s);
    http = std::make_unique<http::Server>(server->handler(), Server::http_limits());
    EXPECT_TRUE(http->listen("127.0.0.1:0"));
    base = "http://127.0.0.1:" + std::to_string(http->port());
    th_ = std::thread([this] { (void)http->serve(); });
  }
  ~Served() {
    if (!http) return;
    http->stop();
    th_.join();
  }

  std::shared_ptr<testkit::TempDir> home_kept;
  testkit::TempDir& home;
  testkit::ScopedEnv config_home{"XDG_CONFIG_HOME", home.file("config")};
  testkit::ScopedEnv cache_home{"XDG_CACHE_HOME", home.file("cache")};
  std::unique_ptr<Server> server;
  std::unique_ptr<http::Server> http;
  std::string base;

 private:
  std::thread th_;
};

}  // namespace lanto

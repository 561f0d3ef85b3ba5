// The settings routes through a real Server and its config.toml.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/files.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "server/served.hpp"
#include "server/settings_check.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/testkit.hpp"

namespace lanto {

namespace {

struct Answer {
  int status = 0;
  std::string body;
};

Answer call(Served& s, const std::string& method, const std::string& path,
            const std::string& body = "", const std::string& peer = "127.0.0.1",
            bool x_lanto = true) {
  http::Request req;
  req.method = method;
  req.path = path;
  req.body = body;
  req.peer_ip = peer;
  req.headers.set("Host", "127.0.0.1:9200");
  if (x_lanto) req.headers.set("X-Lanto", "1");
  http::Response res;
  s.server->handler()(req, res);
  return {res.status, res.body};
}

std::string config_file(Served& s) {
  return s.home.file("config/lanto/config.toml");
}

// Every log line, for the password's absence.
class LogLines {
 public:
  LogLines() {
    log::set_sink([this](log::Level, const std::string& line) {
      std::lock_guard g(mu_);
      text_ += line;
    });
  }
  ~LogLines() { log::set_sink(nullptr); }
  std::string text() {
    std::lock_guard g(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace

// The process's proxy is set by the routes: a failed test leaves none behind.
struct ProxyReset {
  ~ProxyReset() { httpc::set_proxy(""); }
};

TEST(SettingsRoute, SavesCheckedValuesKeepsUnknownKeysAndNeverShowsThePassword) {
  ProxyReset reset;
  LogLines logs;
  Served s;
  std::filesystem::create_directories(s.home.file("config/lanto"));
  std::ofstream(config_file(s)) << "config_version = 2\ncache_mb = 64\nnewer_key = \"kept\"\n";

  auto saved = call(s, "POST", "/api/settings",
                    R"({"cache_mb": 512, "rutor_url": "http://rutor.mirror.lan",)"
                    R"( "proxy": "socks5h://viewer:hunter2@10.9.9.9:1080", "upload_kib": 0})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body.find(R"("proxy":"socks5h://viewer@10.9.9.9:1080")"), std::string::npos)
      << saved.body;
  EXPECT_NE(saved.body.find(R"("proxy_password_set":true)"), std::string::npos);
  EXPECT_NE(saved.body.find(R"("cache_mb":512)"), std::string::npos);
  // Memory needs a restart; the mirror, the proxy and the upload limit do not.
  EXPECT_NE(saved.body.find(R"("restart_needed":true)"), std::string::npos);
  EXPECT_EQ(s.server->cfg().rutor_url, "http://rutor.mirror.lan");
  EXPECT_EQ(s.server->cfg().upload_kib, 0);
  EXPECT_EQ(s.server->cfg().cache_mb, 64);
  EXPECT_EQ(httpc::proxy(), "socks5h://viewer:hunter2@10.9.9.9:1080");

  std::string text = files::read(config_file(s)).value();
  EXPECT_NE(text.find("cache_mb = 512\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rutor_url = \"http://rutor.mirror.lan\"\n"), std::string::npos);
  EXPECT_NE(text.find("newer_key = \"kept\""), std::string::npos) << text;
  auto mode = std::filesystem::status(config_file(s)).permissions();
  EXPECT_EQ(static_cast<unsigned>(mode), 0600u);

  // The same proxy without its password keeps the saved one.
  auto again = call(s, "POST", "/api/settings", R"({"proxy": "socks5h://viewer@10.9.9.9:1080"})");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_NE(files::read(config_file(s)).value().find("hunter2"), std::string::npos);
  auto shown = call(s, "GET", "/api/settings");
  EXPECT_EQ(shown.status, 200);
  for (const std::string& seen : {saved.body, again.body, shown.body, logs.text()})
    EXPECT_EQ(seen.find("hunter2"), std::string::npos) << seen;
  EXPECT_NE(logs.text().find("10.9.9.9:1080"), std::string::npos) << logs.text();

  ASSERT_EQ(call(s, "POST", "/api/settings", R"({"proxy": ""})").status, 200);
  EXPECT_EQ(httpc::proxy(), "");
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(config_file(s)).permissions()), 0644u);
}

TEST(SettingsRoute, TheAddressAndThePasswordChangeOnlyWhenAskedTo) {
  ProxyReset reset;
  Served s;
  std::filesystem::create_directories(s.home.file("config/lanto"));
  std::ofstream(config_file(s)) << "config_version = 2\nlisten = \"192.168.1.5:9200\"\n"
                                << "proxy = \"https://u:secret@proxy.lan:443\"\n";
  struct Case {
    std::string body;
    std::string listen;  // in the file afterwards
  };
  const Case cases[] = {
      // The page sends every field: the same access and port keep the host.
      {R"({"tv_allowed": true, "port": 9200, "player": "vlc"})", "192.168.1.5:9200"},
      {R"({"tv_allowed": true, "port": 9300})", "192.168.1.5:9300"},
      {R"({"tv_allowed": false})", "127.0.0.1:9300"},
      {R"({"tv_allowed": true})", "0.0.0.0:9300"},
  };
  for (const Case& tc : cases) {
    ASSERT_EQ(call(s, "POST", "/api/settings", tc.body).status, 200) << tc.body;
    EXPECT_EQ(config::load_from(config_file(s)).value().listen, tc.listen) << tc.body;
  }
  // The same proxy by another scheme: the https password is not sent in clear.
  ASSERT_EQ(call(s, "POST", "/api/settings", R"({"proxy": "http://u@proxy.lan:443"})").status, 200);
  EXPECT_EQ(config::load_from(config_file(s)).value().proxy, "http://u@proxy.lan:443");
}

TEST(SettingsRoute, BadValuesAreRefusedAndTheFileStaysAsItWas) {
  Served s;
  ASSERT_EQ(call(s, "GET", "/api/settings").status, 200);  // the file exists from here
  std::string before = files::read(config_file(s)).value();
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {R"({"cache_mb": 99999999})", "cache_mb: 99999999 is outside 64.."},
      {R"({"cache_mb": 10})", "cache_mb: 10 is outside 64.."},
      {R"({"proxy": "ftp://u:pw@h:21"})",
       "proxy: scheme \\\"ftp\\\" is not one of http, https, socks5, socks5h"},
      {R"({"proxy": "http://u:pw@:3128"})", "proxy: no host"},
      {R"({"proxy": "socks5://h:70000"})", "proxy: the port is above 65535"},
      // The host forgotten: the password stands where the port would.
      {R"({"proxy": "socks5://user:pw"})", "proxy: the port is not a number from 1 to 65535"},
      {R"({"proxy": "socks5://user:123456"})", "proxy: the port is above 65535"},
      {R"({"port": 70000})", "listen: \\\"0.0.0.0:70000\\\" has no port from 1 to 65535"},
      {R"({"nnm_url": "nnmclub.to"})", "nnm_url: not an http:// or https:// address"},
      {R"({"peer_proxy": true})", "peer_proxy: needs a socks5:// or socks5h:// proxy"},
      {R"({"cache_mb": "big"})", "field \\\"cache_mb\\\": cannot decode string"},
      {R"(["cache_mb"])", "settings: not an object"},
  };
  for (const Case& tc : cases) {
    auto got = call(s, "POST", "/api/settings", tc.body);
    EXPECT_EQ(got.status, 400) << tc.body;
    EXPECT_NE(got.body.find(tc.error), std::string::npos) << tc.body << " → " << got.body;
    EXPECT_EQ(got.body.find("pw"), std::string::npos) << got.body;
    EXPECT_EQ(files::read(config_file(s)).value(), before) << tc.body;
  }
}

TEST(SettingsRoute, AFolderThatCannotBeWrittenIsAClearErrorAndTheOldFileStays) {
  Served s;
  ASSERT_EQ(call(s, "GET", "/api/settings").status, 200);
  std::string before = files::read(config_file(s)).value();
  // The new file's place is taken, as in a folder the service may not write.
  std::filesystem::create_directories(config_file(s) + ".new/x");
  auto got = call(s, "POST", "/api/settings", R"({"cache_mb": 128})");
  EXPECT_EQ(got.status, 500) << got.body;
  EXPECT_NE(got.body.find("saving the settings: "), std::string::npos) << got.body;
  EXPECT_EQ(files::read(config_file(s)).value(), before);
  EXPECT_EQ(s.server->cfg().cache_mb, 64);
}

TEST(SettingsRoute, OnlyThisMachinesWindowMayAsk) {
  Served s;
  struct Case {
    std::string method, path, body;
  };
  const Case routes[] = {{"GET", "/api/settings", ""},
                         {"POST", "/api/settings", R"({"cache_mb": 128})"},
                         {"POST", "/api/settings/check", "{}"},
                         {"POST", "/api/restart", "{}"}};
  for (const Case& r : routes) {
    for (const char* peer : {"192.168.1.20", "10.0.0.7", "fd00::5"}) {
      for (bool x_lanto : {false, true}) {
        auto got = call(s, r.method, r.path, r.body, peer, x_lanto);
        EXPECT_EQ(got.status, 403) << r.path << " from " << peer << " x_lanto=" << x_lanto;
      }
    }
    // This machine without X-Lanto: a web page's request, refused too.
    EXPECT_EQ(call(s, r.method, r.path, r.body, "127.0.0.1", false).status, 403) << r.path;
  }
  EXPECT_EQ(call(s, "GET", "/api/settings").status, 200);
  // The test's server has no one to restart it.
  EXPECT_EQ(call(s, "POST", "/api/restart", "{}").status, 503);
}

namespace {

std::string rutor_search_page() {
  return "<html><body><div id=\"index\"><table></table></div></body></html>";
}
std::string nnm_search_page() {
  return "<html><body><table class=\"forumline tablesorter\"></table></body></html>";
}

}  // namespace

TEST(SettingsCheck, SaysForEachTrackerWhatAnswered) {
  testkit::FakeSite rutor(
      [](http::Request&, http::Response& res) { res.body = rutor_search_page(); });
  testkit::FakeSite nnm([](http::Request& req, http::Response& res) {
    if (req.path == "/forum/tracker.php") {  // a mirror that wants a login first
      res.status = 302;
      res.headers.set("Location", "/login.php");
      return;
    }
    res.body = "<html><body><form action=\"login.php\">Вход</form></body></html>";
  });
  testkit::FakeSite other([](http::Request&, http::Response& res) {
    res.body = "<html><body><h1>Сайт заблокирован</h1></body></html>";
  });
  testkit::FakeSite real_nnm(
      [](http::Request&, http::Response& res) { res.body = nnm_search_page(); });
  std::string dead = "http://127.0.0.1:" + std::to_string(testkit::free_port());
  using O = CheckOutcome;
  struct Case {
    CheckTargets targets;
    O rutor, nnm;
  };
  const Case cases[] = {
      {{"", rutor.url(), real_nnm.url()}, O::answers, O::answers},
      {{"", rutor.url(), nnm.url()}, O::answers, O::not_tracker},
      {{"", other.url(), dead}, O::not_tracker, O::unreachable},
  };
  for (const Case& tc : cases) {
    auto got = check_trackers(Context::background(), tc.targets, std::chrono::seconds(5));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tracker, "RuTor");
    EXPECT_EQ(got[0].outcome, tc.rutor) << tc.targets.rutor_url << ": " << got[0].detail;
    EXPECT_EQ(got[1].tracker, "NNM-Club");
    EXPECT_EQ(got[1].outcome, tc.nnm) << tc.targets.nnm_url << ": " << got[1].detail;
    EXPECT_FALSE(got[0].via_proxy);
  }
}

TEST(SettingsCheck, AProxyThatRefusesOrNeverAnswersIsNamedWithinTheDeadline) {
  testkit::SilentPort silent;
  // Loopback is always reached directly, so the trackers are elsewhere.
  const std::string far = "http://192.0.2.10";
  for (int port : {testkit::free_port(), silent.port()}) {
    std::string proxy = "socks5h://viewer:hunter2@127.0.0.1:" + std::to_string(port);
    auto start = std::chrono::steady_clock::now();
    auto got = check_trackers(Context::background(), {proxy, far, far}, std::chrono::seconds(2));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << port;
    for (const TrackerCheck& c : got) {
      EXPECT_EQ(c.outcome, CheckOutcome::proxy_down) << c.tracker << ": " << c.detail;
      EXPECT_TRUE(c.via_proxy);
      EXPECT_EQ(c.detail.find("hunter2"), std::string::npos) << c.detail;
    }
  }
}

TEST(SettingsCheck, TheRouteTriesADeadMirrorAndSaysSo) {
  Served s;
  std::string dead = "http://127.0.0.1:" + std::to_string(testkit::free_port());
  auto got = call(s, "POST", "/api/settings/check",
                  R"({"rutor_url": ")" + dead + R"(", "nnm_url": ")" + dead + R"("})");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_NE(got.body.find(R"({"tracker":"RuTor","outcome":"unreachable")"), std::string::npos)
      << got.body;
  // Nothing was saved by a check.
  EXPECT_EQ(files::read(config_file(s)).value().find(dead), std::string::npos);
}

}  // namespace lanto

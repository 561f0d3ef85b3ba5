// A Watch from the preload to the saved position, without Qt: a stand-in
// service on a socket, stand-in players that are real processes, and a
// cancel arriving in each state.
#include "desktop/player/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "fake_service.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHash = "0123456789abcdef0123456789abcdef01234567";

// The watch routes of one file: the preload is ready at its fourth answer
// (bytes from the second), or carries `preload_error`; progress is kept.
struct WatchRoutes {
  std::atomic<int> polls{0}, deletes{0};
  std::string preload_error;
  std::mutex mu;
  std::vector<nlohmann::json> progress;

  void answer(http::Request& req, http::Response& res) {
    res.headers.set("Content-Type", "application/json");
    if (req.path.starts_with("/api/preload/")) {
      if (req.method == "DELETE") {
        ++deletes;
        res.status = 204;
        return;
      }
      int n = ++polls;
      nlohmann::json s = {{"done", n > 1 ? 400 : 0}, {"total", 1000}, {"ready", n > 3}};
      if (!preload_error.empty()) s = {{"error", preload_error}, {"kind", "unavailable"}};
      res.body = s.dump();
      return;
    }
    if (req.path.starts_with("/api/tracks/")) {
      res.body = R"([{"number":1,"name":"Дубляж"},{"number":2,"name":"Dream Cast"}])";
      return;
    }
    if (req.path == "/api/progress") {
      std::lock_guard g(mu);
      progress.push_back(nlohmann::json::parse(req.body));
      res.body = "{}";
      return;
    }
    res.status = 404;  // the stream's head: no length to read
    res.body = R"({"error":"no such route","kind":"not_found"})";
  }
  std::vector<nlohmann::json> saved() {
    std::lock_guard g(mu);
    return progress;
  }
};

class PlaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.answer = [this](http::Request& req, http::Response& res) { routes_.answer(req, res); };
  }

  // A stand-in player: notes that it started, runs `seconds`, writes the
  // resume file mpv would, and exits with `code`. `interpreter` other than
  // /bin/sh makes one that cannot be started.
  std::string player(const std::string& name, double seconds, int code,
                     const std::string& interpreter = "/bin/sh") {
    std::string path = dir_.file(name);
    std::ofstream(path) << "#!" << interpreter << "\n"
                        << "echo started >> '" << dir_.file("started") << "'\n"
                        << "for a; do case \"$a\" in http*) url=\"${url:-$a}\";; esac; done\n"
                        << "sleep " << seconds << "\n"
                        << "name=$(printf '%s' \"$url\" | md5sum | cut -c1-32 | tr a-f A-F)\n"
                        << "printf 'start=1234.500000\\naid=1\\n' > '" << dir_.file("later")
                        << "'/\"$name\"\n"
                        << "exit " << code << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  bool player_started() { return files::read(dir_.file("started")).has_value(); }

  PlayerSetup setup(PlayerKind kind, const std::string& path) {
    return {.candidates = {{kind, path}},
            .search_path = "",
            .watch_later_folder = dir_.file("later"),
            .media_title = "Фильм",
            .started_after = 500ms};
  }
  PlayTarget target() {
    PlayTarget t;
    t.title.id = "t1";
    t.title.name = "Фильм";
    t.hash = InfoHash::from_hex(kHash).value();
    t.file = 2;
    t.voice = "Дубляж";
    return t;
  }

  // Runs a session; `on_step` sees every state on the session's thread.
  PlayState run(const PlayerSetup& s, const Context& ctx,
                const std::function<void(const PlayState&)>& on_step = {}) {
    ApiClient client(service_.base(), ApiTiming{.refused_retries = 0});
    return run_play_session(ctx, client, s, target(), [&](const PlayState& st) {
      steps_.push_back(st.step);
      if (on_step) on_step(st);
    });
  }
  bool saw(PlayStep step) const {
    return std::find(steps_.begin(), steps_.end(), step) != steps_.end();
  }

  testkit::TempDir dir_;
  WatchRoutes routes_;
  FakeService service_;
  std::vector<PlayStep> steps_;
};

TEST_F(PlaySession, HowAWatchEnds) {
  struct Case {
    const char* what;
    PlayerKind kind;
    double seconds;  // the player's run; < 0: no player installed
    int code;
    const char* interpreter;
    const char* preload_error;
    PlayEnd end;
    Kind error_kind;
    bool started, saved;
  } cases[] = {
      {"the preload fails", PlayerKind::mpv, 2, 0, "/bin/sh", "no peers answered in 90 s",
       PlayEnd::preload_failed, Kind::unavailable, false, false},
      {"no player", PlayerKind::mpv, -1, 0, "/bin/sh", "", PlayEnd::no_player, Kind::not_found,
       false, false},
      {"a player that cannot start", PlayerKind::mpv, 2, 0, "/nonexistent/sh", "",
       PlayEnd::not_opened, Kind::none, false, false},
      {"mpv quits at once", PlayerKind::mpv, 0, 0, "/bin/sh", "", PlayEnd::quit_at_once, Kind::none,
       true, false},
      {"VLC quits at once with an error", PlayerKind::vlc, 0, 1, "/bin/sh", "",
       PlayEnd::quit_at_once, Kind::none, true, false},
      {"VLC hands the stream over", PlayerKind::vlc, 0, 0, "/bin/sh", "", PlayEnd::handed_over,
       Kind::none, true, false},
      {"mpv plays, closes, and its position is saved", PlayerKind::mpv, 2, 0, "/bin/sh", "",
       PlayEnd::closed, Kind::none, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    routes_.preload_error = c.preload_error;
    routes_.polls = 0;
    std::remove(dir_.file("started").c_str());
    steps_.clear();
    std::string path =
        c.seconds < 0 ? dir_.file("none") : player("player", c.seconds, c.code, c.interpreter);
    size_t saved_before = routes_.saved().size();
    PlayState end = run(setup(c.kind, path), Context::background());
    EXPECT_EQ(end.step, PlayStep::ended);
    EXPECT_EQ(end.end, c.end);
    EXPECT_EQ(steps_.back(), PlayStep::ended) << "the end is reported too";
    if (c.error_kind != Kind::none) {
      ASSERT_TRUE(end.error);
      EXPECT_EQ(end.error->kind(), c.error_kind);
    }
    if (c.end == PlayEnd::no_player) {
      EXPECT_EQ(end.error->text(), kNoPlayerText);
    }
    if (c.end == PlayEnd::not_opened) {
      EXPECT_TRUE(end.error);
    }
    EXPECT_EQ(player_started(), c.started);
    EXPECT_EQ(saw(PlayStep::playing), c.saved);
    auto saved = routes_.saved();
    ASSERT_EQ(saved.size(), saved_before + (c.saved ? 1 : 0));
    if (c.saved) {
      EXPECT_EQ(saved.back()["title_id"], "t1");
      EXPECT_EQ(saved.back()["file"], 2);
      EXPECT_EQ(saved.back()["position"], 1234.5);
      EXPECT_EQ(saved.back()["finished"], false);
      EXPECT_TRUE(saw(PlayStep::searching) && saw(PlayStep::loading) && saw(PlayStep::opening) &&
                  saw(PlayStep::starting));
    }
  }
}

TEST_F(PlaySession, ACancelInEachState) {
  struct Case {
    PlayStep at;
    PlayEnd end;
    bool started, saved;
  } cases[] = {
      // Before the player: the preload is given up and nothing starts.
      {PlayStep::searching, PlayEnd::cancelled, false, false},
      {PlayStep::loading, PlayEnd::cancelled, false, false},
      {PlayStep::opening, PlayEnd::cancelled, false, false},
      // A started player is the viewer's: it plays on, and where it
      // stopped is saved (the window closing while mpv plays).
      {PlayStep::starting, PlayEnd::closed, true, true},
      {PlayStep::playing, PlayEnd::closed, true, true},
  };
  std::string mpv = player("mpv", 2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.at));
    std::remove(dir_.file("started").c_str());
    steps_.clear();
    int deletes = routes_.deletes;
    routes_.polls = 0;
    size_t saved_before = routes_.saved().size();
    Context ctx = Context::background().with_cancel();
    PlayState end = run(setup(PlayerKind::mpv, mpv), ctx, [&](const PlayState& s) {
      if (s.step == c.at) ctx.cancel();
    });
    EXPECT_EQ(end.end, c.end);
    EXPECT_TRUE(saw(c.at));
    EXPECT_EQ(player_started(), c.started);
    EXPECT_EQ(routes_.deletes - deletes, c.started ? 0 : 1) << "a cancelled preload is given up";
    EXPECT_EQ(routes_.saved().size(), saved_before + (c.saved ? 1 : 0));
  }
}

TEST_F(PlaySession, ACancelFromAnotherThreadEndsAPreloadThatNeverGetsReady) {
  // As the window's "Отмена" does: the session is between its polls.
  routes_.preload_error.clear();
  service_.answer = [this](http::Request& req, http::Response& res) {
    if (req.path.starts_with("/api/preload/") && req.method != "DELETE") {
      ++routes_.polls;
      res.body = R"({"done":0,"total":1000,"ready":false})";
      return;
    }
    routes_.answer(req, res);
  };
  Context ctx = Context::background().with_cancel();
  std::atomic<bool> ended{false};
  std::thread session([&] {
    (void)run(setup(PlayerKind::mpv, player("mpv", 2, 0)), ctx);
    ended = true;
  });
  ASSERT_TRUE(testkit::eventually([&] { return routes_.polls >= 8; }, 20s))
      << "the polls reach their 300 ms pace";
  ctx.cancel();
  EXPECT_TRUE(testkit::eventually([&] { return routes_.deletes == 1; }, 5s));
  session.join();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(player_started());
}

// A release whose preload goes silent: the session asks the title's files
// without it and preloads the same film from the next release. With B
// answering, B is played; with B silent too and nothing left, the Watch ends
// with the service's words after two tries, not in a loop.
TEST_F(PlaySession, ASilentReleaseGivesWayOnlyWhileAnotherAnswers) {
  const std::string b_hash(40, 'b');
  for (bool b_answers : {true, false}) {
    SCOPED_TRACE(b_answers ? "B answers" : "B is silent too");
    std::mutex mu;
    std::vector<std::string> skips;    // the skip lists the session sent
    std::map<std::string, int> polls;  // preload answers by hash
    std::atomic<int> deletes{0};
    service_.answer = [&](http::Request& req, http::Response& res) {
      res.headers.set("Content-Type", "application/json");
      std::lock_guard g(mu);
      if (req.path.starts_with("/api/preload/")) {
        if (req.method == "DELETE") {
          ++deletes;
          res.status = 204;
          return;
        }
        std::string hash = req.path.substr(13, 40);
        int n = ++polls[hash];
        bool ready = hash == b_hash && b_answers && n > 1;
        res.body = nlohmann::json{{"done", ready ? 1000 : 0},
                                  {"total", 1000},
                                  {"ready", ready},
                                  {"peers", 0},
                                  {"down_bps", 0},
                                  {"stalled", !ready && !(hash == b_hash && b_answers)}}
                       .dump();
        return;
      }
      if (req.path == "/api/title/t1/files") {
        std::string q = req.query;
        skips.push_back(q.substr(q.find("skip=") + 5));
        if (skips.size() == 1) {
          res.body = nlohmann::json{{"hash", b_hash},
                                    {"movie", {{"id", 5}, {"label", "Фильм"}, {"size", 1000}}},
                                    {"choice", {{"voice", "Дубляж"}, {"quality", "1080p"}}}}
                         .dump();
        } else {
          res.status = 503;
          res.body = R"({"error":"no other release answers","kind":"unavailable"})";
        }
        return;
      }
      routes_.answer(req, res);
    };
    PlayTarget t = target();
    t.choice = Choice{.voice = "Дубляж", .quality = "1080p"};
    ApiClient client(service_.base(), ApiTiming{.refused_retries = 0});
    int switched = 0;
    PlayState end =
        run_play_session(Context::background(), client, setup(PlayerKind::mpv, player("mpv", 1, 0)),
                         t, [&](const PlayState& st) {
                           if (st.step == PlayStep::switching) ++switched;
                         });
    std::lock_guard g(mu);
    if (b_answers) {
      EXPECT_EQ(switched, 1);
      EXPECT_EQ(skips, std::vector<std::string>{kHash});
      EXPECT_NE(end.end, PlayEnd::preload_failed);
      EXPECT_TRUE(player_started()) << "B played";
    } else {
      EXPECT_EQ(switched, 2);
      EXPECT_EQ(skips, (std::vector<std::string>{kHash, std::string(kHash) + "," + b_hash}));
      EXPECT_EQ(end.end, PlayEnd::preload_failed);
      ASSERT_TRUE(end.error);
      EXPECT_EQ(end.error->text(), "no other release answers");
      EXPECT_EQ(deletes, 2) << "both silent preloads given up";
    }
    ::unlink(dir_.file("started").c_str());
  }
}

}  // namespace
}  // namespace lanto::desktop

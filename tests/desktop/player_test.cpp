// Starting a player and reading back what it left: the search order, the
// argument lists, mpv's resume files, what is saved, the running process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/log.hpp"
#include "desktop/api/client.hpp"
#include "desktop/player/players.hpp"
#include "desktop/player/poll.hpp"
#include "desktop/player/remember.hpp"
#include "desktop/player/watch_later.hpp"
#include "desktop/process/child.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

using namespace std::chrono_literals;

void write_file(const std::string& path, const std::string& body, mode_t mode = 0644) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::filesystem::create_directories(dir);
  std::ofstream(path) << body;
  ::chmod(path.c_str(), mode);
}

TEST(FindPlayer, SearchOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;  // under the temporary folder; "bin/" is the PATH
    const char* want_name;               // nullptr: none found
    const char* want_path;
  } cases[] = {
      {"mpv on the path beats VLC", {"bin/mpv", "bin/vlc", "usr/bin/vlc"}, "mpv", "bin/mpv"},
      {"mpv's usual place", {"usr/bin/mpv", "bin/vlc"}, "mpv", "usr/bin/mpv"},
      {"only /usr/bin/vlc", {"usr/bin/vlc"}, "VLC", "usr/bin/vlc"},
      {"nothing", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir root;
    for (const std::string& f : c.installed) write_file(root.file(f), "#!/bin/sh\n", 0755);
    write_file(root.file("bin/not-a-player"), "", 0644);
    std::vector<PlayerCandidate> candidates = {
        {PlayerKind::mpv, "mpv"},
        {PlayerKind::mpv, root.file("usr/bin/mpv")},
        {PlayerKind::vlc, "vlc"},
        {PlayerKind::vlc, root.file("usr/bin/vlc")},
    };
    auto p = find_player(candidates, root.file("nowhere") + ":" + root.file("bin"));
    if (!c.want_name) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().text(), kNoPlayerText);
      continue;
    }
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->name, c.want_name);
    EXPECT_EQ(p->path, root.file(c.want_path));
  }
}

TEST(FindPlayer, AFileThatIsNotExecutableIsNoPlayer) {
  testkit::TempDir root;
  write_file(root.file("bin/mpv"), "not a program", 0644);
  EXPECT_FALSE(find_player({{PlayerKind::mpv, "mpv"}}, root.file("bin")));
}

TEST(PlayerArgs, EachEntryWithItsOwnOptions) {
  std::string url = stream_url("http://127.0.0.1:9200", testkit::repeated_hash('a'), 2);
  EXPECT_EQ(url, "http://127.0.0.1:9200/stream/" + std::string(40, 'a') + "/2");
  MpvRun run{{{"Фоллаут · серия 5", url, 2, 727.5}, {"Фоллаут · серия 6", url + "x", 0, 0}},
             "/home/v/.config/lanto/watch_later",
             "/run/user/1000/lanto-mpv-1-1.sock"};
  EXPECT_EQ(
      mpv_args(run),
      (std::vector<std::string>{
          "--save-position-on-quit", "--watch-later-directory=/home/v/.config/lanto/watch_later",
          "--resume-playback=no", "--playlist-start=0", "--hwdec=auto-safe", "--cache=yes",
          "--demuxer-max-bytes=256MiB", "--msg-level=all=error",
          "--input-ipc-server=/run/user/1000/lanto-mpv-1-1.sock", "--{",
          "--force-media-title=Фоллаут · серия 5", "--aid=2", "--start=727.500", url, "--}", "--{",
          "--force-media-title=Фоллаут · серия 6", url + "x", "--}"}));
  EXPECT_EQ(vlc_args(run.entries), (std::vector<std::string>{"--meta-title=Фоллаут · серия 5",
                                                             "--play-and-exit", url, url + "x"}));
}

TEST(WatchLater, NameIsTheUpperCaseMd5OfTheExactUrl) {
  EXPECT_EQ(
      watch_later_name("http://127.0.0.1:9200/stream/0123456789abcdef0123456789abcdef01234567/2"),
      "322673E0C8174FDD463D0BE77D819546");
}

TEST(WatchLater, ReadsStartAndAid) {
  struct Case {
    const char* what;
    const char* body;  // nullptr: no file
    WatchLater want;
  } cases[] = {
      {"mpv's own", "# http://x\nstart=1234.500000\naid=2\nvolume=80\n", {2, true, 1234.5}},
      {"no file", nullptr, {0, false, 0}},
      {"garbage lines", "nonsense\n=\n\xff\xfe\nstart=abc\naid=two\n", {0, true, 0}},
      {"not a number", "start=nan\naid=-\n", {0, true, 0}},
      {"spaces and CR", "start = 60.5\r\naid=3\r\n", {3, true, 60.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    std::string url = "http://127.0.0.1:9200/stream/ab/0";
    if (c.body) write_file(dir.file(watch_later_name(url)), c.body);
    WatchLater got = read_watch_later(dir.path(), url);
    EXPECT_EQ(got.found, c.want.found);
    EXPECT_EQ(got.aid, c.want.aid);
    EXPECT_DOUBLE_EQ(got.start, c.want.start);
  }
}

TEST(PreloadPoll, SoonerFirstThenEvery300Ms) {
  std::vector<int> waits;
  for (int asked = 0; asked < 8; ++asked)
    waits.push_back(static_cast<int>(preload_poll_wait(asked).count()));
  EXPECT_EQ(waits, (std::vector<int>{5, 10, 20, 40, 80, 160, 300, 300}));
  EXPECT_EQ(preload_poll_wait(1000).count(), 300) << "no overflow after a long wait";
}

TEST(Remember, WhatIsSaved) {
  PlayTarget target;
  target.title.id = "t1";
  target.hash = testkit::repeated_hash('a');
  target.file = 3;
  target.season = 1;
  target.episode = 2;
  target.duration = 2700;
  struct Case {
    const char* what;
    WatchLater resume;
    std::chrono::milliseconds ran;
    bool saved;
    bool finished;
    double position;
  } cases[] = {
      {"resume file at 1234.5", {0, true, 1234.5}, 10min, true, false, 1234.5},
      {"no file after 30 s", {}, 30s, false, false, 0},
      {"no file after 2 min", {}, 2min, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = progress_to_save(target, c.resume, c.ran);
    ASSERT_EQ(p.has_value(), c.saved);
    if (!p) continue;
    EXPECT_EQ(p->title_id, "t1");
    EXPECT_EQ(p->hash, target.hash);
    EXPECT_EQ(p->file, 3);
    EXPECT_EQ(p->episode, 2);
    EXPECT_EQ(p->finished, c.finished);
    EXPECT_DOUBLE_EQ(p->position, c.position);
    EXPECT_DOUBLE_EQ(p->duration, 2700) << "the file's length goes along for the shelf's bar";
  }
  PlayTarget raw = target;
  raw.title.id.clear();
  EXPECT_FALSE(progress_to_save(raw, {0, true, 5}, 10min)) << "a release from the trackers";
}

TEST(Remember, AFailedSaveIsLoggedWithWhatWasSaved) {
  // Nothing listens at the service's address: the save fails, and says so.
  std::vector<std::string> lines;
  log::set_sink([&lines](log::Level, const std::string& line) { lines.push_back(line); });
  ApiClient client("http://127.0.0.1:" + std::to_string(testkit::free_port()),
                   ApiTiming{.refused_retries = 0});
  PlayTarget target;
  target.title.id = "t1";
  target.hash = testkit::repeated_hash('a');
  target.file = 3;
  testkit::TempDir none;  // no resume file: played for 2 min, it counts as finished
  remember(client, "http://127.0.0.1:1/stream/ab/3", {}, std::chrono::minutes(2), target,
           none.path());
  log::set_sink(nullptr);
  bool logged = false;
  for (const auto& l : lines)
    logged =
        logged || (l.find("progress not saved") != std::string::npos &&
                   l.find("title=t1") != std::string::npos &&
                   l.find("file=3") != std::string::npos && l.find("refused") != std::string::npos);
  EXPECT_TRUE(logged) << (lines.empty() ? "nothing logged" : lines.back());
}

TEST(Remember, ASwitchedTrackNamesTheVoiceToKeep) {
  std::vector<Track> tracks = {{1, "Дубляж", "rus"}, {2, "Dream Cast", "rus"}, {3, "", "eng"}};
  struct Case {
    int aid;
    const char* want;  // the track switched to, nullptr: none
  } cases[] = {{2, "Dream Cast"}, {1, nullptr}, {3, nullptr}, {0, nullptr}, {9, nullptr}};
  for (const Case& c : cases) {
    auto t = switched_track(tracks, "Дубляж", c.aid);
    ASSERT_EQ(t.has_value(), c.want != nullptr) << c.aid;
    if (t) {
      EXPECT_EQ(t->name, c.want);
    }
  }
  Track dream{2, "Dream Cast", "rus"};
  EXPECT_EQ(voice_of(dream, {"Многоголосый", "DreamCast", "Dream Cast"}), "DreamCast");
  EXPECT_FALSE(voice_of(dream, {"Дубляж"}));
  EXPECT_EQ(track_for(tracks, "dream-cast"), 2);
}

TEST(QuitAtOnce, MpvAlwaysVlcOnlyWithAnError) {
  EXPECT_TRUE(quit_at_once(PlayerKind::mpv, ""));
  EXPECT_TRUE(quit_at_once(PlayerKind::mpv, "exit status 2"));
  EXPECT_FALSE(quit_at_once(PlayerKind::vlc, ""));
  EXPECT_TRUE(quit_at_once(PlayerKind::vlc, "exit status 1"));
  EXPECT_EQ(quit_message("  Failed to open.\n", "exit status 2"), "Failed to open.");
  EXPECT_EQ(quit_message(" \n", "exit status 2"), "exit status 2");
  EXPECT_EQ(quit_message("", ""), "плеер закрылся сразу после запуска");
  EXPECT_EQ(quit_message(std::string(5000, 'e'), "").size(), 1999u + std::string("…").size());
}

TEST(ChildProcess, StandardErrorIsBoundedAndTheExitIsKnown) {
  auto chatty = ChildProcess::start(
      "/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' e >&2; echo out; exit 3"});
  ASSERT_TRUE(chatty) << chatty.error().text();
  EXPECT_TRUE((*chatty)->wait_for(10s));
  EXPECT_EQ((*chatty)->exit_error(), "exit status 3");
  EXPECT_EQ((*chatty)->err_output(), std::string(ChildProcess::kErrLimit, 'e'));

  auto slow = ChildProcess::start("/bin/sleep", {"0.4"});
  ASSERT_TRUE(slow);
  EXPECT_FALSE((*slow)->wait_for(50ms));
  EXPECT_TRUE((*slow)->wait_for(5s));
  EXPECT_EQ((*slow)->exit_error(), "");

  EXPECT_FALSE(ChildProcess::start("/nonexistent/mpv", {}));

  // A player that leaves a child holding its standard error: it is done
  // with when the player is, not when the child is.
  auto leaves_child = ChildProcess::start("/bin/sh", {"-c", "sleep 20 & exit 0"});
  ASSERT_TRUE(leaves_child);
  EXPECT_TRUE((*leaves_child)->wait_for(5s));
  auto start = std::chrono::steady_clock::now();
  leaves_child->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace lanto::desktop

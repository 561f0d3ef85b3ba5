#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "base/sqlite.hpp"
#include "state/store.hpp"
#include "testkit/testkit.hpp"

namespace lanto::state {

using namespace std::chrono_literals;

TEST(Store, PrefsAndProgressOnARealFile) {
  testkit::TempDir d;
  std::string folder = d.file("conf/lanto");
  {
    auto s = Store::open(folder);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ((*s)->get_prefs(Context::background(), "m1"), Prefs{}) << "never chosen";
    ASSERT_TRUE((*s)->set_prefs(Context::background(), "m1", {"Дубляж", "1080p", 0}));
    ASSERT_TRUE((*s)->set_prefs(Context::background(), "m1", {"LostFilm", "4K", 2}));
    EXPECT_EQ((*s)->get_prefs(Context::background(), "m1"), (Prefs{"LostFilm", "4K", 2}));
    EXPECT_FALSE((*s)->get_progress(Context::background(), "m1"));
    Progress p{"m1", std::string(40, 'a'), 3, 1, 5, 612.5, 2400, false, 1};
    ASSERT_TRUE((*s)->set_progress(Context::background(), p));
  }
  // Reopening keeps the rows; the store stamped the time itself.
  auto s = Store::open(folder);
  ASSERT_TRUE(s);
  auto got = (*s)->get_progress(Context::background(), "m1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->position, 612.5);
  EXPECT_EQ(got->episode, 5);
  EXPECT_GE(got->updated, static_cast<int64_t>(std::time(nullptr)) - 5);
  EXPECT_EQ((*s)->get_prefs(Context::background(), "m1").voice, "LostFilm");
  EXPECT_EQ(to_json_line(*got),
            "{\"title_id\":\"m1\",\"hash\":\"" + std::string(40, 'a') +
                "\",\"file\":3,\"season\":1,\"episode\":5,\"position\":612.5,\"duration\":2400,"
                "\"finished\":false,\"updated\":" +
                std::to_string(got->updated) + "}\n");
}

TEST(Store, RecentIsLimitedAndNewestFirst) {
  testkit::TempDir d;
  auto s = Store::open(d.path());
  ASSERT_TRUE(s);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE((*s)->set_progress(Context::background(),
                                   {"t" + std::to_string(i), "", 0, 0, 0, 1.0 * i, 0, false, 0}));
  }
  auto recent = (*s)->recent(Context::background(), 20);
  EXPECT_EQ(recent.size(), 20u);
  for (size_t i = 1; i < recent.size(); ++i) EXPECT_GE(recent[i - 1].updated, recent[i].updated);
}

TEST(Store, FolderThatCannotBeMadeFailsTheOpen) {
  testkit::TempDir d;
  FILE* f = std::fopen(d.file("file").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(Store::open(d.file("file/sub")));
}

}  // namespace lanto::state

namespace lanto::state {

// The layout the first version wrote, and rows in it.
void write_first_layout(const std::string& path) {
  auto db = sql::Db::open(path);
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->exec(
      "PRAGMA journal_mode = WAL;\n"
      "CREATE TABLE IF NOT EXISTS prefs (\n\ttitle_id TEXT PRIMARY KEY, voice TEXT, quality TEXT, "
      "season INTEGER, updated INTEGER\n);\n"
      "CREATE TABLE IF NOT EXISTS progress (\n\ttitle_id TEXT PRIMARY KEY, hash TEXT, file "
      "INTEGER, season INTEGER, episode INTEGER,\n\tposition REAL, duration REAL, finished "
      "INTEGER, updated INTEGER\n);\n"
      "INSERT INTO prefs VALUES ('t1', 'LostFilm', '1080p', 2, 100);\n"
      "INSERT INTO progress VALUES ('t1', 'aa', 4, 2, 5, 600, 2400, 0, 101);\n"
      "INSERT INTO progress VALUES ('m1', 'bb', 0, 0, 0, 5000, 5000, 1, 102);\n"
      "INSERT INTO progress VALUES ('m2', 'cc', 1, NULL, NULL, 12.5, 0, 0, 103);\n"));
}

TEST(Store, AFileOfTheFirstLayoutKeepsEveryRow) {
  testkit::TempDir d;
  write_first_layout(d.file("state.db"));
  for (int open = 0; open < 2; ++open) {  // the second open finds it up to date
    auto s = Store::open(d.path());
    ASSERT_TRUE(s) << s.error().text();
    Context bg = Context::background();
    EXPECT_EQ((*s)->get_prefs(bg, "t1"), (Prefs{"LostFilm", "1080p", 2, ""}));
    auto t1 = (*s)->get_progress(bg, "t1");
    ASSERT_TRUE(t1);
    EXPECT_EQ(*t1, (Progress{"t1", "aa", 4, 2, 5, 600, 2400, false, 101, "", 0.25}));
    auto episodes = (*s)->episodes(bg, "t1");
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0], *t1) << "the latest row is also its episode's";
    auto m1 = (*s)->episodes(bg, "m1");
    ASSERT_EQ(m1.size(), 1u);
    EXPECT_TRUE(m1[0].finished);
    EXPECT_EQ(m1[0].fraction, 1);
    auto m2 = (*s)->get_progress(bg, "m2");
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->position, 12.5);
    EXPECT_EQ(m2->fraction, 0) << "no length: no part";
    EXPECT_EQ((*s)->recent(bg, 10).size(), 3u);
    auto found = (*s)->for_file(bg, "aa", 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title_id, "t1");
  }
}

TEST(Store, AFileOfTheSecondLayoutKeepsItsRowsAndGainsTheViewersTorrents) {
  testkit::TempDir d;
  Context bg = Context::background();
  Progress p{"t1", "aa", 4, 2, 5, 600, 2400, false, 0, "", 0.25};
  {
    auto s = Store::open(d.path());
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_TRUE((*s)->set_progress(bg, p));
  }
  {
    // As the layout before it was: no table of torrents, version 1.
    auto db = sql::Db::open(d.file("state.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->exec("DROP TABLE torrents; PRAGMA user_version = 1;"));
  }
  auto s = Store::open(d.path());
  ASSERT_TRUE(s) << s.error().text();
  auto kept = (*s)->get_progress(bg, "t1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->position, 600);
  // A .torrent's bytes hold NULs and any byte: they come back whole.
  std::string bytes = std::string("d4:info") + '\0' + '\xff' + '\x01' + 'e';
  ASSERT_TRUE((*s)->remember_torrent(bg, {"ab", "Шоу", "", bytes}));
  ASSERT_TRUE((*s)->remember_torrent(bg, {"cd", "Фильм", "magnet:?xt=urn:btih:cd", ""}));
  EXPECT_EQ((*s)->opened_torrent(bg, "ab"), (OpenedTorrent{"ab", "Шоу", "", bytes}));
  EXPECT_EQ((*s)->opened_torrent(bg, "cd"),
            (OpenedTorrent{"cd", "Фильм", "magnet:?xt=urn:btih:cd", ""}));
  EXPECT_FALSE((*s)->opened_torrent(bg, "ef"));
}

TEST(Store, AFileOfANewerLayoutIsRefusedUntouched) {
  testkit::TempDir d;
  write_first_layout(d.file("state.db"));
  {
    auto db = sql::Db::open(d.file("state.db"));
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->exec("PRAGMA user_version = 7"));
  }
  auto s = Store::open(d.path());
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().text().find("newer"), std::string::npos) << s.error().text();
  auto db = sql::Db::open(d.file("state.db"));
  auto st = (*db)->prepare("SELECT count(*) FROM progress");
  ASSERT_TRUE(st && *st->step());
  EXPECT_EQ(st->integer(0), 3);
}

TEST(Store, EachEpisodeKeepsItsOwnRowAndTheLaterWriteIsTheTitles) {
  testkit::TempDir d;
  auto s = Store::open(d.path());
  ASSERT_TRUE(s);
  Context bg = Context::background();
  Progress e5{"t1", "aa", 4, 1, 5, 600, 2400, false, 0};
  Progress e6{"t1", "aa", 5, 1, 6, 30, 2400, false, 0};
  Progress e5b{"t1", "bb", 7, 1, 5, 900, 2400, false, 0};  // another release, same episode
  Progress trailer{"t1", "aa", 9, 0, 0, 10, 60, false, 0, "Трейлер"};
  for (const auto& p : {e5, e6, e5b, trailer}) ASSERT_TRUE((*s)->set_progress(bg, p));
  auto rows = (*s)->episodes(bg, "t1");
  ASSERT_EQ(rows.size(), 3u) << "episode 5 once, in its later release";
  for (const auto& r : rows) {
    if (r.episode == 5) {
      EXPECT_EQ(r.hash, "bb");
    }
  }
  EXPECT_EQ((*s)->get_progress(bg, "t1")->extra, "Трейлер") << "written last";
  EXPECT_FALSE((*s)->for_file(bg, "aa", 4)) << "episode 5's row moved to the other release";
  EXPECT_EQ((*s)->for_file(bg, "aa", 5)->episode, 6);

  // The choice and the release kept are saved apart.
  ASSERT_TRUE((*s)->set_release(bg, "t1", "magnet:one"));
  ASSERT_TRUE((*s)->set_prefs(bg, "t1", {"Дубляж", "4K", 1}));
  EXPECT_EQ((*s)->get_prefs(bg, "t1"), (Prefs{"Дубляж", "4K", 1, "magnet:one"}));
}

}  // namespace lanto::state

// The catalog after `kill -9` in the middle of its first lay-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/sqlite.hpp"
#include "catalog/catalog.hpp"
#include "testkit/testkit.hpp"

namespace lanto::catalog {
namespace {

using namespace std::chrono_literals;

int64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string base_in(const std::string& db_path) {
  auto db = sql::Db::open(db_path);
  if (!db) return "?";
  auto st = (*db)->prepare("SELECT v FROM meta WHERE k = 'base'");
  if (!st) return "";  // no table yet
  auto row = st->step();
  return row && *row ? st->text(0) : "";
}

std::vector<std::string> ids(const std::vector<Title>& titles) {
  std::vector<std::string> out;
  for (const auto& t : titles) out.push_back(t.id);
  return out;
}

TEST(CatalogFaults, KilledDuringTheFirstLayOutIsLaidOutAgainAtTheNextStart) {
  // `lanto serve` lays the built-in catalog out at its first start; it is
  // killed as soon as the lay-out has written into the database's log.
  testkit::TempDir home;
  std::string db_path = home.file("cache/lanto/catalog.db");
  bool caught_mid_way = false;
  for (int attempt = 0; attempt < 5 && !caught_mid_way; ++attempt) {
    std::filesystem::remove_all(home.file("cache"));
    std::filesystem::create_directories(home.file("cfg/lanto"));
    std::ofstream(home.file("cfg/lanto/config.toml"))
        << "listen = \"127.0.0.1:0\"\nupdate_url = \"\"\n";
    testkit::Child serve({LANTO_BIN_PATH, "serve"},
                         {{"HOME", home.path()},
                          {"XDG_CONFIG_HOME", home.file("cfg")},
                          {"XDG_CACHE_HOME", home.file("cache")}},
                         home.file("serve.log"));
    auto until = std::chrono::steady_clock::now() + 20s;
    while (file_size(db_path + "-wal") < int64_t{64} * 1024 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(200us);
    int64_t wal = file_size(db_path + "-wal");
    ::kill(serve.pid(), SIGKILL);
    serve.wait(5s);
    caught_mid_way = base_in(db_path).empty();
    std::printf("attempt %d: killed with %lld bytes in the log, lay-out %s\n", attempt + 1,
                static_cast<long long>(wal), caught_mid_way ? "unfinished" : "finished");
  }
  ASSERT_TRUE(caught_mid_way) << "the lay-out always finished before the kill";

  // The next start finds no finished lay-out and makes one; its answers are
  // those of a catalog laid out without a fault.
  auto after = Catalog::open(Context::background(), {"", db_path});
  ASSERT_TRUE(after) << after.error().text();
  testkit::TempDir clean_home;
  auto clean = Catalog::open(Context::background(), {"", clean_home.file("catalog.db")});
  ASSERT_TRUE(clean) << clean.error().text();
  auto ctx = Context::background();
  EXPECT_EQ(base_in(db_path), (*clean)->base());
  for (const char* kind : {"movie", "tv", "anime"}) {
    for (const char* sort : {"", "rating", "year"}) {
      BrowseQuery q{.kind = kind, .sort = sort, .limit = 100000};
      EXPECT_EQ(ids((*after)->browse(ctx, q)), ids((*clean)->browse(ctx, q))) << kind << sort;
    }
    EXPECT_EQ((*after)->genres(ctx, kind), (*clean)->genres(ctx, kind)) << kind;
  }
  EXPECT_EQ(ids((*after)->search(ctx, "город", 100)), ids((*clean)->search(ctx, "город", 100)));
  auto titles = (*clean)->browse(ctx, {.kind = "movie", .limit = 5});
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ((*after)->get(ctx, titles[0].id), (*clean)->get(ctx, titles[0].id));
}

}  // namespace
}  // namespace lanto::catalog

#include <gtest/gtest.h>

#include <thread>

#include "base/sqlite.hpp"
#include "testkit/testkit.hpp"

namespace lanto::sql {

using namespace std::chrono_literals;

TEST(Sqlite, StatementsBindAndRead) {
  testkit::TempDir d;
  auto db = Db::open(d.file("t.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      (*db)->exec("CREATE TABLE t (a TEXT, b INTEGER, c REAL); PRAGMA journal_mode = WAL;"));
  auto ins = (*db)->prepare("INSERT INTO t VALUES (?, ?, ?)");
  ASSERT_TRUE(ins);
  ASSERT_TRUE(ins->bind(1, "Ёжик'; DROP TABLE t; --").bind(2, int64_t{1} << 40).bind(3, 2.5).run());
  auto q = (*db)->prepare("SELECT a, b, c FROM t");
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->step().value());
  EXPECT_EQ(q->text(0), "Ёжик'; DROP TABLE t; --");
  EXPECT_EQ(q->integer(1), int64_t{1} << 40);
  EXPECT_EQ(q->real(2), 2.5);
  EXPECT_FALSE(q->step().value());
  auto bad = (*db)->prepare("SELEKT nothing");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("syntax error"), std::string::npos) << bad.error().text();
}

TEST(Sqlite, PoolCheckoutWaitsUnderTheContext) {
  testkit::TempDir d;
  auto pool = Pool::open(d.file("p.db"), 2);
  ASSERT_TRUE(pool);
  auto a = (*pool)->get(Context::background());
  auto b = (*pool)->get(Context::background());
  ASSERT_TRUE(a && b);
  auto start = Clock::now();
  auto c = (*pool)->get(Context::background().with_timeout(50ms));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(Kind::deadline));
  EXPECT_GE(Clock::now() - start, 40ms);
  std::thread release([&] {
    std::this_thread::sleep_for(30ms);
    auto gone = std::move(*a);
  });
  auto later = (*pool)->get(Context::background().with_timeout(5s));
  EXPECT_TRUE(later) << "a returned connection goes to the next waiter";
  release.join();
}

}  // namespace lanto::sql

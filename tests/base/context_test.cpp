#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/context.hpp"

namespace lanto {

using namespace std::chrono_literals;

TEST(Context, CancelEndsChildrenNotParents) {
  Context root = Context::background();
  Context a = root.with_cancel();
  Context b = a.with_cancel();
  Context sibling = root.with_cancel();
  a.cancel();
  EXPECT_TRUE(a.done());
  EXPECT_TRUE(b.done());
  EXPECT_TRUE(b.err()->is(Kind::canceled));
  EXPECT_FALSE(root.done());
  EXPECT_FALSE(sibling.done());
  EXPECT_FALSE(root.err().has_value());
}

TEST(Context, DeadlineEndsWithDeadlineKindAndPropagates) {
  auto start =
      Clock::now();  // before the deadline is set: it cannot fire sooner than 30 ms from here
  Context d = Context::background().with_timeout(30ms);
  Context child = d.with_cancel();
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  bool satisfied = child.wait(cv, lk, [] { return false; });
  EXPECT_FALSE(satisfied);
  EXPECT_GE(Clock::now() - start, 30ms) << "never before its deadline";
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_TRUE(child.err());
  EXPECT_TRUE(child.err()->is(Kind::deadline));
  EXPECT_EQ(d.err()->text(), "context deadline exceeded");
}

TEST(Context, ChildDeadlineNeverOutlivesParent) {
  Context parent = Context::background().with_timeout(20ms);
  Context child = parent.with_timeout(1h);
  ASSERT_TRUE(child.deadline());
  EXPECT_EQ(*child.deadline(), *parent.deadline());
  Context past = Context::background().with_deadline(Clock::now() - 1s);
  EXPECT_TRUE(past.done());
  EXPECT_TRUE(past.err()->is(Kind::deadline));
}

TEST(Context, CancelFromAnotherThreadWakesWaiter) {
  Context c = Context::background().with_cancel();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    c.cancel();
  });
  EXPECT_FALSE(c.sleep_for(1h));
  t.join();
}

TEST(Context, OnDoneRunsOnceAndNotAfterUnsubscribe) {
  Context c = Context::background().with_cancel();
  int runs = 0, dropped = 0;
  auto sub = c.on_done([&] { ++runs; });
  {
    auto gone = c.on_done([&] { ++dropped; });
  }
  c.cancel();
  c.cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  auto after = c.on_done([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Context, ManyShortDeadlinesDoNotPileUp) {
  // Contexts dropped before their deadline leave the timer.
  const size_t before = waiting_deadlines();
  {
    std::vector<Context> held;
    for (int i = 0; i < 1000; ++i) held.push_back(Context::background().with_timeout(1h));
    EXPECT_EQ(waiting_deadlines(), before + 1000);
  }
  EXPECT_EQ(waiting_deadlines(), before);
  for (int i = 0; i < 10000; ++i) {
    Context c = Context::background().with_timeout(1h);
    (void)c;
  }
  EXPECT_EQ(waiting_deadlines(), before);
  // The timer still ends the next one on time.
  Context quick = Context::background().with_timeout(10ms);
  EXPECT_FALSE(quick.sleep_for(10s));
  EXPECT_EQ(waiting_deadlines(), before);
}

}  // namespace lanto

#include "base/task_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lanto {

namespace {

// An owner whose task captures something that reports to it when destroyed.
struct Owner {
  std::atomic<int> released{0};
  TaskGroup tasks;
};

struct ReportsOnRelease {
  explicit ReportsOnRelease(Owner* o) : owner(o) {}
  ReportsOnRelease(const ReportsOnRelease&) = delete;
  Owner* owner;
  ~ReportsOnRelease() {
    // Slow on purpose: a group that lets wait() return first is caught here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    owner->released.fetch_add(1);
  }
};

}  // namespace

TEST(TaskGroup, CapturesAreGoneBeforeWaitReturns) {
  for (int round = 0; round < 5; ++round) {
    auto owner = std::make_unique<Owner>();
    for (int i = 0; i < 3; ++i) {
      auto capture = std::make_shared<ReportsOnRelease>(owner.get());
      owner->tasks.spawn([capture] { (void)capture; });
    }
    owner->tasks.wait();
    EXPECT_EQ(owner->released.load(), 3) << "round " << round;
    owner.reset();  // under asan, a capture still alive now is a use after free
  }
}

}  // namespace lanto

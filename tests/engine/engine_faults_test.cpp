// The engine when its only seeder goes away mid-stream and comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/engine.hpp"
#include "engine/reader.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int64_t kMiB = 1 << 20;

int64_t ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST(EngineFaults, OnlySeederKilledMidStreamAndBackFiveSecondsLater) {
  // 30 MiB at 3 MiB/s: the seeder goes when the reader is a third in.
  testkit::Swarm swarm("preload", false, false, /*upload_kib=*/3 * 1024);
  ASSERT_TRUE(swarm.ok());
  config::Config c = config::defaults();
  c.extra_trackers.clear();
  auto e = Engine::create(c, Options{.local_only = true});
  ASSERT_TRUE(e) << e.error().text();
  const auto& fx = swarm["preload"];
  auto info = (*e)->open(Context::background(), fx.magnet);
  ASSERT_TRUE(info) << info.error().text();
  // Stays -1 when no path matches, which the assertion after the loop turns into a failure before
  // the id is used.
  int file = -1;
  std::string source;
  for (size_t i = 0; i < info->files.size(); ++i) {
    if (info->files[i].path.ends_with("thirty.bin")) {
      file = info->files[i].id;
      source = fx.files[i].source;
    }
  }
  ASSERT_GE(file, 0);

  // The seeder leaves once 10 MiB are read and is back 5 s later, whatever
  // the reader is doing.
  std::atomic<int64_t> read_bytes{0};
  // Lets the fault thread leave its polling loop when the stream ends before 10 MiB; without it
  // the join below would never return.
  std::atomic<bool> done{false};
  // Not atomic: the fault thread writes it and this thread reads it only after the join. It keeps
  // its default value if the seeder was never dropped.
  Clock::time_point restarted_at{};
  std::thread fault([&] {
    while (!done && read_bytes < 10 * kMiB) std::this_thread::sleep_for(5ms);
    if (done) return;
    EXPECT_TRUE(swarm.command("drop 0"));
    std::this_thread::sleep_for(5s);
    restarted_at = Clock::now();
    EXPECT_TRUE(swarm.command("restart 0"));
  });

  // The 180 s leave ample room: 30 MiB at 3 MiB/s take about 10 s, plus the 5 s without a seeder.
  auto r = (*e)->stream(Context::background().with_timeout(180s), info->hash, file);
  ASSERT_TRUE(r) << r.error().text();
  std::string got, buf(size_t{256} * 1024, '\0');
  Clock::duration longest_wait{};
  for (;;) {
    auto before = Clock::now();
    auto n = (*r)->read(buf.data(), static_cast<int64_t>(buf.size()));
    // Measured before the result is looked at, so the final read that reports the end or an error
    // counts too.
    longest_wait = std::max(longest_wait, Clock::now() - before);
    if (!n) {
      EXPECT_TRUE(n.error().is(Kind::eof)) << n.error().text() << " after " << got.size();
      break;
    }
    got.append(buf.data(), static_cast<size_t>(*n));
    // This is what triggers the fault: the other thread polls it every 5 ms and drops the seeder
    // at 10 MiB.
    read_bytes = static_cast<int64_t>(got.size());
  }
  // Must be set before the join, also when the read failed early.
  done = true;
  fault.join();
  EXPECT_EQ(got.size(), static_cast<size_t>(30 * kMiB));
  EXPECT_EQ(testkit::sha256_hex(got), testkit::sha256_file(source)) << "no wrong byte";
  ASSERT_NE(restarted_at, Clock::time_point{}) << "the stream ended before the seeder left";
  // The timings are only printed; no limit is asserted on them.
  std::printf("longest read wait %lld ms; the stream ended %lld ms after the seeder came back\n",
              static_cast<long long>(ms(longest_wait)),
              static_cast<long long>(ms(Clock::now() - restarted_at)));
}

}  // namespace
}  // namespace lanto::engine

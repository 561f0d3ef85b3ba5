// How long the window waits between asking for a preload's status.
#pragma once

#include <algorithm>
#include <chrono>

namespace lanto::desktop {

// Every 300 ms, except that the first answers are asked for sooner (5, 10,
// 20, 40, 80, 160 ms): a swarm that answers at once makes the viewer wait
// for the answer, not for the clock.
inline std::chrono::milliseconds preload_poll_wait(int asked_before) {
  constexpr std::chrono::milliseconds kFirst{5}, kEvery{300};
  if (asked_before >= 6) return kEvery;
  return kFirst * (1 << std::max(0, asked_before));
}

}  // namespace lanto::desktop

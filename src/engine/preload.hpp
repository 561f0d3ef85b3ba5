// A running or finished preload of one file (internal to the engine).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto::engine {

struct Entry;

inline constexpr int64_t kPreloadHead = 12LL << 20;
inline constexpr int64_t kPreloadTail = 1LL << 20;
// Read in small steps: the part done, which the screens show, moves often.
inline constexpr int64_t kPreloadBuffer = 64LL << 10;
inline constexpr auto kPreloadDeadline = std::chrono::seconds(180);
// A preload that got no byte for this long is stalled: the release does not
// answer, and its screen may try another.
inline constexpr auto kPreloadStall = std::chrono::seconds(20);

inline int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct PreloadRec {
  int64_t total = 0;
  std::atomic<int64_t> done{0};
  // When a byte last came (steady clock, milliseconds); the start at first.
  std::atomic<int64_t> last_byte_ms{0};
  std::shared_ptr<Entry> en;
  Context ctx = Context::background();

  void cancel() { ctx.cancel(); }
  void set_error(Error e) {
    std::lock_guard g(mu_);
    err_ = std::move(e);
  }
  std::optional<Error> error() {
    std::lock_guard g(mu_);
    return err_;
  }

 private:
  std::mutex mu_;
  std::optional<Error> err_;
};

}  // namespace lanto::engine

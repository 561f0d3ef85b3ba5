// The library boundary with a torrent the library no longer has.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/config.hpp"
#include "engine/detail/lt_client.hpp"
#include "engine/mem_store.hpp"

namespace lanto::engine {

TEST(Client, ATorrentAlreadyGoneIsDroppedAndReaddedWithoutThrowing) {
  config::Config cfg = config::defaults();
  cfg.extra_trackers = {};
  auto store = MemStore::create(16 << 20, false);
  auto cl = Client::create(cfg, Options{.local_only = true}, store);
  ASSERT_TRUE(cl) << cl.error().text();
  auto added = (*cl)->add_magnet("magnet:?xt=urn:btih:" + std::string(40, 'a'), {}, nullptr, false);
  ASSERT_TRUE(added) << added.error().text();

  (*cl)->drop(added->h, added->hash);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (added->h.is_valid() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(added->h.is_valid());

  // The idle reaper and a failed re-add both drop handles that may be gone.
  EXPECT_NO_THROW((*cl)->drop(added->h, added->hash));
  auto again = (*cl)->readd(Context::background().with_timeout(std::chrono::seconds(5)), added->h,
                            added->hash, *InfoHash::from_bytes(std::string(20, 'a')), {});
  EXPECT_FALSE(again);
}

}  // namespace lanto::engine

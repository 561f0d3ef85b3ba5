// One open torrent as the engine keeps it (internal to the engine).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/info_hash.hpp"
#include "engine/detail/wishes.hpp"
#include "engine/types.hpp"

namespace lanto::engine {

class Reader;

// The answer for a hash the engine has no torrent for, or whose torrent the
// library lost.
inline std::unexpected<Error> not_open() {
  return fail("torrent is not open", Kind::not_found);
}

struct Entry {
  // Fields below `t` are fixed once the metadata is known; `t` and the
  // bookkeeping fields are guarded by the engine's lock.
  lt::torrent_handle t;
  InfoHash hash;  // the torrent's name
  InfoHash key;   // the store's key (the library's best info-hash)
  std::string name;
  std::shared_ptr<const lt::torrent_info> ti;
  std::vector<FileEntry> files;
  std::vector<int64_t> file_offsets;  // byte offset of each file in the torrent
  int64_t piece_length = 0;
  int num_pieces = 0;

  std::set<Reader*> readers;
  // Where readers closed since the last one opened: a short window there
  // stays wanted (see Engine::remove_reader).
  std::vector<LingerSpot> lingering;
  // The pieces the library was last told to want (see Engine::send_wishes):
  // eviction spares them, so a piece is never fetched only to be freed
  // before its reader comes, and then fetched again.
  std::vector<PieceRange> wanted;
  int64_t last_stop = -1;  // where the last closed reader stopped (absolute), see WishInput
  Clock::time_point last_used{};
  int64_t last_bytes = 0;
  std::optional<Clock::time_point> last_at;

  // What the library was last told (see Engine::update_wanted), under wish_mu.
  std::mutex wish_mu;
  std::vector<std::uint8_t> told_prio;
  std::set<int> told_deadlines;
  uint64_t told_epoch = ~0ULL;

  // Serialises re-adds of this torrent (see Engine::refetch).
  std::mutex refetch_mu;
  Clock::time_point last_refetch{};
  std::atomic<int> readds{0};  // re-adds that made the library fetch evicted pieces
  // See Engine::reconnect, under refetch_mu.
  Clock::time_point next_reconnect{};
  Clock::duration reconnect_gap{};
  // Bumped when the library handle is replaced: readers set their wishes again.
  std::atomic<uint64_t> epoch{0};
  // The library lost the torrent (see Engine::lost): readers end.
  std::atomic<bool> gone{false};
};

}  // namespace lanto::engine

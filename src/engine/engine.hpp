// The streaming engine: opens torrents by magnet link or .torrent file into
// the memory store, remembers what opened each so a torrent dropped for
// idleness comes back on its next use, serves files as seekable readers and
// preloads their ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/fwd.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/info_hash.hpp"
#include "base/task_group.hpp"
#include "config/config.hpp"
#include "engine/piece_range.hpp"
#include "engine/types.hpp"

namespace lanto::engine {

class MemStore;
class Reader;
struct Entry;
struct Wishes;
struct PreloadRec;
class Client;

// How the BitTorrent client meets the network beyond what config.toml says.
struct Options {
  // Loopback only, TCP only, no DHT or local discovery: the test swarm.
  bool local_only = false;
  // The loopback address used then (a seeder may refuse an address it has
  // already seen finish, so tests can give each client its own 127.0.0.N).
  std::string local_address = "127.0.0.1";
  // Reads LANTO_BT_LOCAL_ONLY=1 and LANTO_BT_LOCAL_ADDR from the environment.
  static Options from_env();
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  static Result<std::shared_ptr<Engine>> create(const config::Config& cfg,
                                                const Options& opt = Options::from_env());
  ~Engine();

  // Adds the magnet and waits up to 90 s for its file list. Web seeds on
  // local addresses are used only for what this machine itself opened.
  Result<TorrentInfo> open(const Context& ctx, const std::string& magnet,
                           bool from_this_machine = false);
  // Adds the torrent of a .torrent file's bytes: its file list is known at
  // once, and peers come from its trackers, the DHT and the extra trackers.
  Result<TorrentInfo> open_file(const Context& ctx, std::string_view bytes,
                                bool from_this_machine = false);

  // What opened a torrent before this process started, kept elsewhere (the
  // user's state): a magnet, or a .torrent's bytes.
  struct Known {
    std::string magnet;
    std::string file;  // empty for a magnet
  };
  using Recall = std::function<std::optional<Known>(const InfoHash&)>;
  // Asked as a torrent that is not open is looked up: for a hash the engine
  // has not opened since it started, and for a .torrent's metadata (held
  // there, not here), so it reopens without peers. Empty: none.
  void set_recall(Recall recall);
  // The torrent's description; reopens a dropped torrent (up to 90 s).
  std::optional<TorrentInfo> info(const Context& ctx, const InfoHash& hash);
  // One line per open torrent, by name; rates are averages since the previous call.
  std::vector<engine::Status> statuses();
  int64_t cache_bytes() const;
  // The upload limit and BitTorrent's proxy of a changed configuration.
  void apply_network(const config::Config& cfg);

  // A reader over file `file` of the torrent (reopening it when dropped).
  Result<std::unique_ptr<Reader>> stream(const Context& ctx, const InfoHash& hash, int file);

  // Starts reading the file's last 1 MiB and first 12 MiB in the background.
  Outcome preload(const Context& ctx, const InfoHash& hash, int file);
  std::optional<PreloadStatus> preload_status(const InfoHash& hash, int file);
  void cancel_preload(const InfoHash& hash, int file);

  // The pieces around every reader, which eviction spares.
  ProtectedMap protected_ranges();

 private:
  friend class Reader;
  friend class Client;
  friend struct EngineProbe;  // tests' view inside
  Engine(const config::Config& cfg);
  // Adds the magnet (with its metadata, when known) and waits for the file list.
  Result<TorrentInfo> open_with(const Context& ctx, const std::string& magnet,
                                const std::shared_ptr<const lt::torrent_info>& meta,
                                bool from_this_machine);

  // Read-ahead per reader when all open readers share the store; under mu_.
  int64_t ahead_locked() const;
  // The store's room per torrent for wishes beyond the readers' windows; under mu_.
  int64_t extra_locked() const;
  // Logs, once per wait, why a reader has waited long for `piece`.
  void explain_wait(const std::shared_ptr<Entry>& en, int piece);
  std::shared_ptr<Entry> lookup(const Context& ctx, const InfoHash& hash);
  TorrentInfo info_of(const Entry& en) const;
  // Recomputes piece priorities and deadlines from the torrent's readers
  // (decide_wishes) and sends what changed.
  void update_wanted(const std::shared_ptr<Entry>& en);
  Outcome send_wishes(Entry& en, const lt::torrent_handle& h, const Wishes& w);
  // Makes the library fetch again pieces the store evicted (a re-add with
  // the evicted have-bits cleared).
  // `piece` is the evicted piece a reader waits for (named in the log).
  void refetch(const std::shared_ptr<Entry>& en, const Context& ctx, int piece);
  // A reader waits and the torrent has no peer connected: connect again, at
  // once, then at doubling gaps. The torrent's error, when the library
  // stopped it, ends the read.
  std::optional<Error> reconnect(const std::shared_ptr<Entry>& en);
  // Whether the library lost the torrent behind `en` (its handle is invalid
  // and no re-add is under way); if so, ends its readers and forgets it.
  bool lost(const std::shared_ptr<Entry>& en);
  void forget_dead(const std::shared_ptr<Entry>& en);
  void add_reader(const std::shared_ptr<Entry>& en, Reader* r);
  void remove_reader(const std::shared_ptr<Entry>& en, Reader* r);
  // One reaper pass: drops torrents idle for idle_drop_secs, and the idle
  // ones longest unused beyond `most_idle`.
  void reap_now(size_t most_idle = SIZE_MAX);
  void reaper_loop(const std::stop_token& st);

  int64_t readahead_;
  std::chrono::seconds idle_drop_;
  std::vector<std::string> trackers_;
  std::shared_ptr<MemStore> store_;
  std::unique_ptr<Client> cl_;

  mutable std::mutex mu_;
  std::map<InfoHash, std::shared_ptr<Entry>> torrents_;
  std::map<InfoHash, std::string> magnets_;  // never shrinks
  Recall recall_;
  std::map<InfoHash, int> opening_;

  std::mutex pre_mu_;  // the preloads map
  std::map<std::string, std::shared_ptr<PreloadRec>> preloads_;
  TaskGroup preload_tasks_;  // a thread per preload reading its parts

  std::jthread reaper_;
};

}  // namespace lanto::engine

// Our boundary over libtorrent: the session, its settings, the alert pump and
// the waits built on alerts (metadata, resume data, removal).
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/info_hash.hpp"
#include "config/config.hpp"
#include "engine/detail/peer_log.hpp"
#include "engine/detail/quick_ack.hpp"
#include "engine/engine.hpp"
#include "engine/mem_store.hpp"

namespace lanto::engine {

class Client {
 public:
  static Result<std::unique_ptr<Client>> create(const config::Config& cfg, const Options& opt,
                                                const std::shared_ptr<MemStore>& store);
  ~Client();
  // The upload limit and BitTorrent's proxy, changed while the session runs.
  void apply(const config::Config& cfg);

  struct Added {
    lt::torrent_handle h;
    InfoHash hash;
  };
  // Adds (or finds) the torrent of a magnet link. `known` metadata skips the
  // wait for peers; its pieces then start unwanted. Its own trackers are
  // capped, and web seeds on local addresses dropped unless it came from
  // this machine (see source_limits.hpp).
  Result<Added> add_magnet(const std::string& magnet, const std::vector<std::string>& tier,
                           const std::shared_ptr<const lt::torrent_info>& known,
                           bool from_this_machine);
  // Waits until the torrent's metadata is known (true) or the context ends.
  bool wait_metadata(const Context& ctx, const InfoHash& hash);
  void drop(const lt::torrent_handle& h, const InfoHash& hash);
  // Re-adds the torrent from its resume data with `missing` pieces marked as
  // not had, keeping the store's pieces. Returns the new handle.
  Result<lt::torrent_handle> readd(const Context& ctx, const lt::torrent_handle& h,
                                   const InfoHash& hash, const InfoHash& key,
                                   const std::vector<int>& missing);

  // Calls on one torrent. Each fails (Kind::not_found) when the library no
  // longer has the handle: removed, or replaced by a re-add.
  struct Stats {
    int64_t received = 0;
    int peers = 0;
    int64_t rate = 0;  // payload bytes per second, down
  };
  Result<Stats> stats(const lt::torrent_handle& h);
  // The torrent's state in words ("downloading", "paused", "error: …").
  Result<std::string> state(const lt::torrent_handle& h);
  Result<std::shared_ptr<const lt::torrent_info>> torrent_file(const lt::torrent_handle& h);
  static bool valid(const lt::torrent_handle& h);
  Result<bool> have_piece(const lt::torrent_handle& h, int piece);
  // Connected peers, and how many of them have the piece.
  struct Holders {
    int peers = 0;
    int with_piece = 0;
  };
  Result<Holders> holders(const lt::torrent_handle& h, int piece);
  // Connects again: asks the trackers for peers now and calls on the peers
  // this torrent reached before (a re-add starts with none connected, a seed
  // leaves a torrent that wanted nothing more, and a seeder that still held
  // our old connection may refuse the first call).
  Outcome reconnect(const lt::torrent_handle& h, const InfoHash& hash);
  // Takes the torrent out of upload-only and seeding states so that it says
  // "interested" again (a torrent that had everything and lost some to
  // eviction).
  Outcome want_again(const lt::torrent_handle& h);
  Outcome clear_deadlines(const lt::torrent_handle& h);
  Outcome prioritize(const lt::torrent_handle& h, const std::vector<std::uint8_t>& prio);
  // A deadline of now on the piece: the library fetches it first.
  Outcome set_deadline(const lt::torrent_handle& h, int piece);
  // Peers' data is acknowledged at once for a while (see QuickAcker).
  void hurry(std::chrono::steady_clock::duration d) { acker_.hurry(d); }

 private:
  Client(std::shared_ptr<MemStore> store) : store_(std::move(store)) {}
  void pump(const std::stop_token& st);
  std::optional<InfoHash> key_of(const lt::torrent_handle& h);
  // The steps of readd: the peers reached out to are kept for the new
  // handle; the resume data is asked for and awaited; the torrent is
  // removed and its removal awaited.
  void keep_reached(const lt::torrent_handle& h, const InfoHash& hash);
  Result<lt::add_torrent_params> saved_resume(const Context& ctx, const lt::torrent_handle& h,
                                              const InfoHash& hash);
  Outcome remove_and_wait(const lt::torrent_handle& h, const InfoHash& hash);

  std::shared_ptr<MemStore> store_;
  QuickAcker acker_;  // outlives the session, whose extension hands it the sockets
  std::unique_ptr<lt::session> ses_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::set<InfoHash> with_meta_;                       // torrents with known metadata
  std::map<InfoHash, lt::add_torrent_params> resume_;  // arrived resume data
  std::map<InfoHash, std::string> resume_err_;         // failed resume data
  std::set<InfoHash> removed_;                         // removals seen
  std::map<lt::torrent_handle, InfoHash> keys_;        // store key per handle
  PeerLog peers_;  // peers we connected out to, and why peers left

  std::jthread pump_;
};

}  // namespace lanto::engine

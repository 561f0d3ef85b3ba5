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
#include "config/config.hpp"
#include "engine/engine.hpp"
#include "engine/mem_store.hpp"
#include "engine/quick_ack.hpp"

namespace lanto::engine {

std::string to_hex(const lt::sha1_hash& h);

class Client {
 public:
  static Result<std::unique_ptr<Client>> create(const config::Config& cfg, const Options& opt,
                                                std::shared_ptr<MemStore> store);
  ~Client();

  struct Added {
    lt::torrent_handle h;
    std::string hex;
  };
  // Adds (or finds) the torrent of a magnet link. `known` metadata skips the
  // wait for peers; its pieces then start unwanted.
  Result<Added> add_magnet(const std::string& magnet, const std::vector<std::string>& tier,
                           std::shared_ptr<const lt::torrent_info> known);
  // Waits until the torrent's metadata is known (true) or the context ends.
  bool wait_metadata(const Context& ctx, const std::string& hex);
  void drop(const lt::torrent_handle& h, const std::string& hex);
  // Re-adds the torrent from its resume data with `missing` pieces marked as
  // not had, keeping the store's pieces. Returns the new handle.
  Result<lt::torrent_handle> readd(const Context& ctx, const lt::torrent_handle& h,
                                   const std::string& hex, const std::string& key,
                                   const std::vector<int>& missing);

  struct Stats {
    int64_t received = 0;
    int peers = 0;
  };
  Stats stats(const lt::torrent_handle& h);
  // Peers' data is acknowledged at once for a while (see QuickAcker).
  void hurry(std::chrono::steady_clock::duration d) { acker_.hurry(d); }

 private:
  Client(std::shared_ptr<MemStore> store) : store_(std::move(store)) {}
  void pump(std::stop_token st);
  std::string key_of(const lt::torrent_handle& h);

  std::shared_ptr<MemStore> store_;
  QuickAcker acker_;  // outlives the session, whose extension hands it the sockets
  std::unique_ptr<lt::session> ses_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::set<std::string> with_meta_;                       // hex hashes with known metadata
  std::map<std::string, lt::add_torrent_params> resume_;  // arrived resume data by hex
  std::map<std::string, std::string> resume_err_;         // failed resume data by hex
  std::set<std::string> removed_;                         // removals seen, by hex
  std::map<lt::torrent_handle, std::string> keys_;        // store key per handle

  std::jthread pump_;
};

}  // namespace lanto::engine

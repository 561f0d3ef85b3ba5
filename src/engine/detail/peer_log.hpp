// What the engine remembers and says of peers: every peer a torrent reached
// out to (so that a torrent left without any can call them again), and why
// each peer left or was banned, logged once per peer, so that a later
// "peers=0" explains itself.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <libtorrent/alert.hpp>
#include <libtorrent/socket.hpp>

#include "base/info_hash.hpp"

namespace lanto::engine {

class PeerLog {
 public:
  // The alert categories on_alert reads.
  static lt::alert_category_t categories();
  // Takes the pump's alerts; ignores those of no interest.
  void on_alert(const lt::alert* a);
  // The listening endpoints of peers the torrent connected out to.
  std::set<lt::tcp::endpoint> reached(const InfoHash& hash) const;
  void add_reached(const InfoHash& hash, const lt::tcp::endpoint& ep);

 private:
  // True the first time (hash, peer) is told of, for `what`.
  bool first_time(const InfoHash& hash, const lt::tcp::endpoint& ep, int what);

  mutable std::mutex mu_;
  std::map<InfoHash, std::set<lt::tcp::endpoint>> reached_;
  std::set<std::pair<std::pair<InfoHash, int>, lt::tcp::endpoint>> told_;
};

}  // namespace lanto::engine

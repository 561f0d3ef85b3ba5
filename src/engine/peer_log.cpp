#include "engine/detail/peer_log.hpp"

#include <fmt/format.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/operations.hpp>

#include "base/log.hpp"
#include "engine/detail/lt_hash.hpp"

namespace lanto::engine {

namespace {

// Peers told of before the list starts again: a long evening meets many.
constexpr size_t kMaxTold = 4096;
constexpr size_t kMaxReached = 200;  // per torrent
enum Told { left = 0, banned = 1 };

std::string endpoint_text(const lt::tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

std::optional<InfoHash> hash_of(const lt::torrent_handle& h) {
  try {
    return info_hash_of(h.info_hashes());
  } catch (const lt::system_error&) {
    return std::nullopt;  // removed meanwhile
  }
}

}  // namespace

lt::alert_category_t PeerLog::categories() {
  return lt::alert_category::connect | lt::alert_category::peer;
}

void PeerLog::add_reached(const InfoHash& hash, const lt::tcp::endpoint& ep) {
  std::lock_guard g(mu_);
  auto& set = reached_[hash];
  if (set.size() < kMaxReached) set.insert(ep);
}

std::set<lt::tcp::endpoint> PeerLog::reached(const InfoHash& hash) const {
  std::lock_guard g(mu_);
  auto it = reached_.find(hash);
  return it == reached_.end() ? std::set<lt::tcp::endpoint>{} : it->second;
}

bool PeerLog::first_time(const InfoHash& hash, const lt::tcp::endpoint& ep, int what) {
  std::lock_guard g(mu_);
  if (told_.size() >= kMaxTold) told_.clear();
  return told_.insert({{hash, what}, ep}).second;
}

void PeerLog::on_alert(const lt::alert* a) {
  if (const auto* pc = lt::alert_cast<lt::peer_connect_alert>(a)) {
    // An outgoing connection knows the peer's listening port.
    if (pc->direction != lt::peer_connect_alert::direction_t::out) return;
    if (auto hash = hash_of(pc->handle)) add_reached(*hash, pc->endpoint);
  } else if (const auto* pd = lt::alert_cast<lt::peer_disconnected_alert>(a)) {
    auto hash = hash_of(pd->handle);
    if (!hash || !first_time(*hash, pd->endpoint, left)) return;
    log::info("a peer left", {{"name", pd->torrent_name()},
                              {"peer", endpoint_text(pd->endpoint)},
                              {"reason", pd->error.message()},
                              {"during", lt::operation_name(pd->op)},
                              {"code", static_cast<int>(pd->reason)}});
  } else if (const auto* pb = lt::alert_cast<lt::peer_ban_alert>(a)) {
    auto hash = hash_of(pb->handle);
    if (!hash || !first_time(*hash, pb->endpoint, banned)) return;
    log::warn("a peer was banned for corrupt data",
              {{"name", pb->torrent_name()}, {"peer", endpoint_text(pb->endpoint)}});
  } else if (const auto* hf = lt::alert_cast<lt::hash_failed_alert>(a)) {
    // The store never asks for a check of bytes it does not hold (see
    // MemDiskIO::lost): a failure is the data the peers sent.
    log::warn("a piece failed its hash check",
              {{"name", hf->torrent_name()},
               {"piece", static_cast<int>(hf->piece_index)},
               {"cause", "the data peers sent does not match the torrent's hashes"}});
  }
}

}  // namespace lanto::engine

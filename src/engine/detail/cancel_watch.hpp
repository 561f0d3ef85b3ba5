// Disconnects peers that never answer a cancelled request.
//
// With the fast extension a peer must answer each cancel with the block or a
// reject; until one comes the library keeps the block in that peer's queue,
// and a queue full of such blocks lets nothing new be asked of the peer. Some
// seeders (Transmission among them) drop cancelled requests without a word,
// so after a seek's deadline cancels what was in flight, a stream whose only
// seeder is one of them would wait forever. A cancel unanswered for
// kCancelAnswerTime, while no other block or reject arrives either, ends the
// connection; the library connects again with an empty queue.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_request.hpp>

namespace lanto::engine {

inline constexpr std::chrono::seconds kCancelAnswerTime{3};

// What one peer still owes us for the cancels we sent it.
class UnansweredCancels {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether a cancel waits for its answer.
  bool owes() const { return !pending_.empty(); }
  // The peer sent the block or rejected the request.
  void answered(const lt::peer_request& r, Clock::time_point now);
  void rejected(const lt::peer_request& r, Clock::time_point now);
  void cancel_sent(const lt::peer_request& r, Clock::time_point now);
  // Whether a cancel has waited kCancelAnswerTime with nothing at all heard
  // from the peer meanwhile (a slow peer may still be sending what it queued
  // before the cancel); forgets them all if so.
  bool overdue(Clock::time_point now);

 private:
  std::vector<std::pair<lt::peer_request, Clock::time_point>> pending_;  // oldest first
  std::optional<lt::peer_request> just_rejected_;
  Clock::time_point last_heard_{};
};

// The session extension (one instance serves every torrent and peer).
std::shared_ptr<lt::plugin> cancel_watch_plugin();

}  // namespace lanto::engine

// Disconnects peers that never answer a cancelled request, and leaves peers
// that never answer a request at all.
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

inline constexpr std::chrono::seconds kRequestAnswerTime{10};

// Whether a peer answers our requests at all. One that holds requests and
// sends nothing back, neither a block nor a reject, for kRequestAnswerTime
// only takes requests that other peers could serve: it is left, and counts
// as failed, so the library soon stops connecting to it.
class UnansweredRequests {
 public:
  using Clock = std::chrono::steady_clock;
  void sent(Clock::time_point now);
  // A block or a reject arrived.
  void heard(Clock::time_point now);
  // A choke ends what was asked (a peer without the fast extension sends no
  // rejects for it).
  void choked() { pending_ = 0; }
  bool overdue(Clock::time_point now) const {
    return pending_ > 0 && now - since_ >= kRequestAnswerTime;
  }

 private:
  int pending_ = 0;
  Clock::time_point since_{};  // the first pending request, or the last answer after it
};

// The session extension (one instance serves every torrent and peer).
std::shared_ptr<lt::plugin> cancel_watch_plugin();

}  // namespace lanto::engine

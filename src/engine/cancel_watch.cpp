/*
 * Each BitTorrent peer connection gets a hook that feeds two trackers: one of cancels still owed
 * an answer, one of requests met with silence. Incoming blocks and rejects update them, and the
 * periodic tick asks both whether the peer has run out of time. Silence on requests is checked
 * first and disconnects as a failure; an ignored cancel disconnects with the default severity.
 */
#include "engine/detail/cancel_watch.hpp"

#include <algorithm>

#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>

#include "base/log.hpp"
#include "engine/detail/peer_hooks.hpp"

namespace lanto::engine {

void UnansweredCancels::answered(const lt::peer_request& r, Clock::time_point now) {
  std::erase_if(pending_, [&](const auto& p) { return p.first == r; });
  last_heard_ = now;
}

void UnansweredCancels::rejected(const lt::peer_request& r, Clock::time_point now) {
  answered(r, now);
  just_rejected_ = r;
}

void UnansweredCancels::cancel_sent(const lt::peer_request& r, Clock::time_point now) {
  // Without the fast extension the library rejects the block itself, just
  // before telling us of the cancel: nothing is owed then.
  bool settled = just_rejected_ && *just_rejected_ == r;
  // Cleared whether or not it matched, so a reject excuses at most the very next cancel.
  just_rejected_.reset();
  if (!settled) pending_.emplace_back(r, now);
}

bool UnansweredCancels::overdue(Clock::time_point now) {
  if (pending_.empty()) return false;
  // Any answer restarts the wait: with a cancel at 0 s and another block at 2 s, this turns
  // overdue at 5 s, not 3 s.
  if (now - std::max(pending_.front().second, last_heard_) < kCancelAnswerTime) return false;
  pending_.clear();
  return true;
}

void UnansweredRequests::sent(Clock::time_point now) {
  // Only the first pending request starts the clock; later ones must not, or steady asking would
  // hide a silent peer.
  if (pending_++ == 0) since_ = now;
}

void UnansweredRequests::heard(Clock::time_point now) {
  // Blocks can still arrive after a choke zeroed the count; below zero, the next request would not
  // start the clock.
  pending_ = std::max(0, pending_ - 1);
  since_ = now;
}

namespace {

// Runs on the library's network thread, like every hook of a peer.
struct PeerWatch final : lt::peer_plugin {
  explicit PeerWatch(lt::peer_connection_handle pc) : handle(std::move(pc)) {}

  using Clock = UnansweredCancels::Clock;

  bool on_piece(lt::peer_request const& r, lt::span<char const>) override {
    auto now = Clock::now();
    asked.heard(now);
    // Skipping this when nothing is owed loses nothing, as a later cancel carries a later time of
    // its own.
    if (owed.owes()) owed.answered(r, now);
    // False leaves the block to the library's own handling.
    return false;
  }
  bool on_reject(lt::peer_request const& r) override {
    auto now = Clock::now();
    asked.heard(now);
    owed.rejected(r, now);
    return false;
  }
  bool on_choke() override {
    asked.choked();
    return false;
  }
  void sent_request(lt::peer_request const&) override { asked.sent(Clock::now()); }
  void sent_cancel(lt::peer_request const& r) override { owed.cancel_sent(r, Clock::now()); }
  void tick() override {
    auto now = Clock::now();
    if (asked.overdue(now)) {
      log::info("peer answers no request, leaving it",
                {{"peer", handle.remote().address().to_string()}});
      handle.disconnect(lt::errors::timed_out_no_request, lt::operation_t::bittorrent,
                        lt::peer_connection_interface::failure);
      return;
    }
    if (!owed.overdue(now)) return;
    log::info("peer ignores cancelled requests, connecting again",
              {{"peer", handle.remote().address().to_string()}});
    handle.disconnect(lt::errors::timed_out_no_request, lt::operation_t::bittorrent);
  }

  lt::peer_connection_handle handle;
  UnansweredCancels owed;
  UnansweredRequests asked;
};

}  // namespace

std::shared_ptr<lt::plugin> cancel_watch_plugin() {
  return per_peer_extension(
      [](lt::peer_connection_handle const& pc) -> std::shared_ptr<lt::peer_plugin> {
        // Web seed connections get no hook.
        if (pc.type() != lt::connection_type::bittorrent) return nullptr;
        return std::make_shared<PeerWatch>(pc);
      });
}

}  // namespace lanto::engine

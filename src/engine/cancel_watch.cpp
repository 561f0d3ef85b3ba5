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
  just_rejected_.reset();
  if (!settled) pending_.emplace_back(r, now);
}

bool UnansweredCancels::overdue(Clock::time_point now) {
  if (pending_.empty()) return false;
  if (now - std::max(pending_.front().second, last_heard_) < kCancelAnswerTime) return false;
  pending_.clear();
  return true;
}

namespace {

// Runs on the library's network thread, like every hook of a peer.
struct PeerWatch final : lt::peer_plugin {
  explicit PeerWatch(lt::peer_connection_handle pc) : handle(std::move(pc)) {}

  bool on_piece(lt::peer_request const& r, lt::span<char const>) override {
    // Every block passes here: the clock is read only while a cancel waits.
    if (owed.owes()) owed.answered(r, UnansweredCancels::Clock::now());
    return false;
  }
  bool on_reject(lt::peer_request const& r) override {
    owed.rejected(r, UnansweredCancels::Clock::now());
    return false;
  }
  void sent_cancel(lt::peer_request const& r) override {
    owed.cancel_sent(r, UnansweredCancels::Clock::now());
  }
  void tick() override {
    if (!owed.overdue(UnansweredCancels::Clock::now())) return;
    log::info("peer ignores cancelled requests, connecting again",
              {{"peer", handle.remote().address().to_string()}});
    handle.disconnect(lt::errors::timed_out_no_request, lt::operation_t::bittorrent);
  }

  lt::peer_connection_handle handle;
  UnansweredCancels owed;
};

}  // namespace

std::shared_ptr<lt::plugin> cancel_watch_plugin() {
  return per_peer_extension(
      [](lt::peer_connection_handle const& pc) -> std::shared_ptr<lt::peer_plugin> {
        if (pc.type() != lt::connection_type::bittorrent) return nullptr;
        return std::make_shared<PeerWatch>(pc);
      });
}

}  // namespace lanto::engine

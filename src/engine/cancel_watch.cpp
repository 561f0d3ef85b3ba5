#include "engine/cancel_watch.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>

#include "base/log.hpp"

namespace lanto::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Runs on the library's network thread, like every hook of a peer.
struct PeerWatch final : lt::peer_plugin {
  explicit PeerWatch(lt::peer_connection_handle pc) : handle(std::move(pc)) {}

  void answered(lt::peer_request const& r) {
    std::erase_if(pending, [&](const auto& p) { return p.first == r; });
  }
  bool on_piece(lt::peer_request const& r, lt::span<char const>) override {
    answered(r);
    return false;
  }
  bool on_reject(lt::peer_request const& r) override {
    answered(r);
    just_rejected = r;
    return false;
  }
  void sent_cancel(lt::peer_request const& r) override {
    // Without the fast extension the library rejects the block itself, just
    // before telling us of the cancel: nothing is owed then.
    bool settled = just_rejected && *just_rejected == r;
    just_rejected.reset();
    if (!settled) pending.emplace_back(r, Clock::now());
  }
  void tick() override {
    if (pending.empty() || Clock::now() - pending.front().second < kCancelAnswerTime) return;
    pending.clear();
    log::info("peer ignores cancelled requests, connecting again",
              {{"peer", handle.remote().address().to_string()}});
    handle.disconnect(lt::errors::timed_out_no_request, lt::operation_t::bittorrent);
  }

  lt::peer_connection_handle handle;
  std::vector<std::pair<lt::peer_request, Clock::time_point>> pending;  // oldest first
  std::optional<lt::peer_request> just_rejected;
};

struct TorrentWatch final : lt::torrent_plugin {
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& pc) override {
    if (pc.type() != lt::connection_type::bittorrent) return nullptr;
    return std::make_shared<PeerWatch>(pc);
  }
};

struct SessionWatch final : lt::plugin {
  std::shared_ptr<lt::torrent_plugin> new_torrent(lt::torrent_handle const&,
                                                  lt::client_data_t) override {
    return std::make_shared<TorrentWatch>();
  }
};

}  // namespace

std::shared_ptr<lt::plugin> cancel_watch_plugin() {
  return std::make_shared<SessionWatch>();
}

}  // namespace lanto::engine

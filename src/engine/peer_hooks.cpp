/*
 * Carries one maker function down the library's plugin levels: the session plugin makes a plugin
 * for each torrent, which calls the maker for each new peer connection.
 */
#include "engine/detail/peer_hooks.hpp"

namespace lanto::engine {

namespace {

struct TorrentHooks final : lt::torrent_plugin {
  explicit TorrentHooks(std::shared_ptr<const PeerHookMaker> m) : make(std::move(m)) {}
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& pc) override {
    return (*make)(pc);
  }
  // Shared ownership keeps the maker alive as long as this plugin, even if the session's plugin
  // goes first.
  std::shared_ptr<const PeerHookMaker> make;
};

struct SessionHooks final : lt::plugin {
  explicit SessionHooks(PeerHookMaker m)
      : make(std::make_shared<const PeerHookMaker>(std::move(m))) {}
  std::shared_ptr<lt::torrent_plugin> new_torrent(lt::torrent_handle const&,
                                                  lt::client_data_t) override {
    return std::make_shared<TorrentHooks>(make);
  }
  std::shared_ptr<const PeerHookMaker> make;  // shared by every torrent's hooks
};

}  // namespace

std::shared_ptr<lt::plugin> per_peer_extension(PeerHookMaker make) {
  return std::make_shared<SessionHooks>(std::move(make));
}

}  // namespace lanto::engine

// A session extension that attaches a hook of ours to every peer connection
// of every torrent. The hooks run on the library's network thread.
#pragma once

#include <functional>
#include <memory>

#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>

namespace lanto::engine {

// Makes the hook for one connection, or nullptr to leave it alone.
using PeerHookMaker =
    std::function<std::shared_ptr<lt::peer_plugin>(lt::peer_connection_handle const&)>;

std::shared_ptr<lt::plugin> per_peer_extension(PeerHookMaker make);

}  // namespace lanto::engine

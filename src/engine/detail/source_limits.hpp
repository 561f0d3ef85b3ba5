// What a torrent's own metadata may make the client do: a .torrent or magnet
// from a device of the home network may name thousands of trackers (each
// announced to), or web seeds that point the client at this computer's or
// the home network's own servers.
#pragma once

#include <cstddef>
#include <string_view>

#include <libtorrent/add_torrent_params.hpp>

namespace lanto::engine {

// Trackers kept of one torrent, its own and the magnet's together.
inline constexpr size_t kMostTrackers = 64;

// Whether a web seed's URL names this computer or the home network
// (loopback, private and link-local literals, localhost and .local names,
// one-label names).
bool local_web_seed(std::string_view url);

// Caps the trackers and, unless the torrent came from this machine, drops
// web seeds on local addresses, in the params and in their metadata.
// Returns how many were dropped.
size_t limit_sources(lt::add_torrent_params& atp, bool from_this_machine);

}  // namespace lanto::engine

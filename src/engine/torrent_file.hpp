// What opens a torrent besides a tracker's magnet: the bytes of a .torrent
// file, checked before the library sees them, and magnet links checked for a
// usable info-hash.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <libtorrent/fwd.hpp>

#include "base/error.hpp"
#include "base/own_torrents.hpp"

namespace lanto::engine {

// The metadata of a .torrent file; Kind::invalid, saying why, when the bytes
// are more than kMaxTorrentFile or are not one.
Result<std::shared_ptr<const lt::torrent_info>> read_torrent_file(std::string_view bytes);

// Whether a magnet link names its torrent: an "xt" of urn:btih: with 40
// hexadecimal or 32 base32 characters, or of urn:btmh:. Kind::invalid otherwise.
Outcome check_magnet(std::string_view magnet);

}  // namespace lanto::engine

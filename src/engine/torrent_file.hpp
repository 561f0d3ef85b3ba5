// What opens a torrent besides a tracker's magnet: the bytes of a .torrent
// file, checked before the library sees them, and magnet links checked for a
// usable info-hash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <libtorrent/fwd.hpp>

#include "base/error.hpp"

namespace lanto::engine {

// The largest .torrent accepted (10 MiB): far above any real one, and a
// bound on what a file, an upload or a download may make the service hold.
inline constexpr int64_t kMaxTorrentFile = 10LL << 20;

// The metadata of a .torrent file; Kind::invalid, saying why, when the bytes
// are too many or are not one.
Result<std::shared_ptr<const lt::torrent_info>> read_torrent_file(std::string_view bytes);

// Whether a magnet link names its torrent: an "xt" of urn:btih: with 40
// hexadecimal or 32 base32 characters, or of urn:btmh:. Kind::invalid otherwise.
Outcome check_magnet(std::string_view magnet);

}  // namespace lanto::engine

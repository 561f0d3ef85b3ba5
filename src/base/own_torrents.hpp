// A viewer's own torrents (a magnet or a .torrent of theirs): the title id
// their progress is kept under on every screen, and the bound on their files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/info_hash.hpp"

namespace lanto {

// Far above any real .torrent (10 MiB): a bound on what a file, an upload or
// a download may make the service hold.
inline constexpr int64_t kMaxTorrentFile = 10LL << 20;

inline constexpr std::string_view kTorrentTitlePrefix = "torrent:";

// "torrent:" and the hash.
inline std::string torrent_title_id(const InfoHash& hash) {
  return std::string(kTorrentTitlePrefix) + hash.hex();
}

// The torrent a title id names; nothing for a catalog title.
inline std::optional<InfoHash> torrent_of_title(std::string_view id) {
  if (!id.starts_with(kTorrentTitlePrefix)) return std::nullopt;
  return InfoHash::from_hex(id.substr(kTorrentTitlePrefix.size()));
}

}  // namespace lanto

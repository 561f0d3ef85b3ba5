// The library's hashes as the engine names torrents.
#pragma once

#include <libtorrent/info_hash.hpp>
#include <libtorrent/sha1_hash.hpp>

#include "base/info_hash.hpp"

namespace lanto::engine {

inline InfoHash info_hash_of(const lt::sha1_hash& h) {
  // A SHA-1 digest is always InfoHash::kSize bytes: never the empty hash.
  return InfoHash::from_bytes(
             {reinterpret_cast<const char*>(h.data()), static_cast<size_t>(h.size())})
      .value_or(InfoHash{});
}

// A torrent's name: its v1 hash, else the best (truncated v2) one.
inline InfoHash info_hash_of(const lt::info_hash_t& ih) {
  return info_hash_of(ih.has_v1() ? ih.v1 : ih.get_best());
}

// The memory store's key for a torrent: the library's best hash, as it
// gives it to the disk interface.
inline InfoHash store_key_of(const lt::info_hash_t& ih) {
  return info_hash_of(ih.get_best());
}

}  // namespace lanto::engine

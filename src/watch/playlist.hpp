// The playlists other players take (VLC, Kodi, a TV's IPTV player): a
// torrent's videos in episode order as an extended M3U of stream URLs.
#pragma once

#include <string>
#include <vector>

#include "engine/types.hpp"
#include "watch/files.hpp"

namespace lanto::watch {

struct PlaylistEntry {
  int file = 0;
  std::string title;  // "Сезон 1 · серия 5", or the cleaned file name
  std::string path;   // the file's path in the torrent: its last part ends the URL
  bool operator==(const PlaylistEntry&) const = default;
};

// A torrent's videos: its seasons' episodes in order, then its extras; in
// path order with cleaned names when they form no series.
std::vector<PlaylistEntry> playlist_of(const std::vector<engine::FileEntry>& files);
// The files a title's choice lists: the film, or the season's episodes then
// the extras. `all` gives each file's path.
std::vector<PlaylistEntry> playlist_of(const Files& files,
                                       const std::vector<engine::FileEntry>& all);

// "#EXTM3U", then for each entry its "#EXTINF:-1," title and its stream URL
// on `base` (scheme and host the asking device reached).
std::string m3u(const std::string& base, const InfoHash& hash,
                const std::vector<PlaylistEntry>& entries);

}  // namespace lanto::watch

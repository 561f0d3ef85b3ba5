#include "watch/playlist.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "media/episode.hpp"

namespace lanto::watch {

namespace {

std::string episode_title(int season, int episode) {
  return season > 0 ? fmt::format("Сезон {} · серия {}", season, episode)
                    : fmt::format("Серия {}", episode);
}

}  // namespace

std::vector<PlaylistEntry> playlist_of(const std::vector<engine::FileEntry>& files) {
  std::vector<engine::FileEntry> videos;
  for (const engine::FileEntry& f : files)
    if (is_video_path(f.path)) videos.push_back(f);
  std::vector<PlaylistEntry> out;
  if (auto grouped = media::group_episodes(videos)) {
    for (const media::SeasonGroup& g : grouped->seasons)
      for (const media::Episode& e : g.episodes)
        out.push_back({e.file.id, episode_title(g.season, e.number), e.file.path});
    for (const media::Episode& x : grouped->extras) out.push_back({x.file.id, x.name, x.file.path});
    return out;
  }
  std::ranges::sort(videos, {}, &engine::FileEntry::path);
  for (const engine::FileEntry& v : videos)
    out.push_back({v.id, media::clean_name(v.path), v.path});
  return out;
}

std::vector<PlaylistEntry> playlist_of(const Files& files,
                                       const std::vector<engine::FileEntry>& all) {
  auto path_of = [&](int id) {
    for (const engine::FileEntry& f : all)
      if (f.id == id) return f.path;
    return std::string();
  };
  std::vector<PlaylistEntry> out;
  if (files.movie) out.push_back({files.movie->id, files.movie->label, path_of(files.movie->id)});
  for (const File& e : files.episodes)
    out.push_back({e.id, episode_title(e.season, e.episode), path_of(e.id)});
  for (const File& x : files.extras) out.push_back({x.id, x.label, path_of(x.id)});
  return out;
}

std::string m3u(const std::string& base, const InfoHash& hash,
                const std::vector<PlaylistEntry>& entries) {
  std::string out = "#EXTM3U\n";
  for (const PlaylistEntry& e : entries) {
    // A line break in a title would start a line of its own.
    std::string title = e.title;
    std::ranges::replace(title, '\n', ' ');
    std::ranges::replace(title, '\r', ' ');
    out += fmt::format("#EXTINF:-1,{}\n{}/stream/{}/{}/{}\n", title, base, hash.hex(), e.file,
                       text::path_segment_escape(text::last_path_part(e.path)));
  }
  return out;
}

}  // namespace lanto::watch

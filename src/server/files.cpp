#include "server/files.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "media/episode.hpp"

namespace lanto {

bool isVideoPath(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string ext =
      text::to_lower_ascii(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (const char* v : {"ts", "avi", "mov", "mp4", "m4v", "mkv", "wmv", "m2ts", "webm"})
    if (ext == v) return true;
  return false;
}

Result<Files> filesOf(const engine::TorrentInfo& info, const std::string& kind,
                      const std::string& title_name, int season) {
  Files out;
  out.Hash = info.Hash;
  std::vector<engine::FileEntry> videos;
  for (const auto& f : info.Files)
    if (isVideoPath(f.Path)) videos.push_back(f);
  if (videos.empty()) return fail("no video in the release");
  if (kind == "movie") {
    const engine::FileEntry* best = &videos.front();
    for (const auto& v : videos)
      if (v.Size > best->Size) best = &v;
    out.Movie = File{best->ID, 0, 0, title_name, best->Size};
    return out;
  }
  auto grouped = media::GroupEpisodes(videos);
  if (grouped.ok) {
    for (const auto& g : grouped.seasons) {
      if (g.Season != 0 && season != 0 && g.Season != season) continue;
      for (const auto& e : g.Episodes)
        out.Episodes.push_back({e.File.ID, std::max(g.Season, season), e.Number,
                                "Серия " + std::to_string(e.Number), e.File.Size});
    }
    for (const auto& e : grouped.extras)
      out.Extras.push_back({e.File.ID, 0, 0, e.Name, e.File.Size});
    return out;
  }
  std::stable_sort(videos.begin(), videos.end(),
                   [](const auto& a, const auto& b) { return a.Path < b.Path; });
  int n = 0;
  for (const auto& v : videos)
    out.Episodes.push_back({v.ID, season, ++n, media::CleanName(v.Path), v.Size});
  return out;
}

std::string job_key(const std::string& title_id, const Choice& c) {
  return title_id + "|{Voice:" + c.Voice + " Quality:" + c.Quality +
         " Season:" + std::to_string(c.Season) + "}";
}

}  // namespace lanto

#include "watch/files.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "media/episode.hpp"

namespace lanto::watch {

namespace {
std::string extension(std::string_view path) {
  size_t dot = path.rfind('.');
  return text::to_lower_ascii(dot == std::string_view::npos ? path : path.substr(dot + 1));
}
}  // namespace

bool is_video_path(std::string_view path) {
  std::string ext = extension(path);
  for (const char* v : {"ts", "avi", "mov", "mp4", "m4v", "mkv", "wmv", "m2ts", "webm"})
    if (ext == v) return true;
  return false;
}

bool is_mp4_path(std::string_view path) {
  std::string ext = extension(path);
  return ext == "mp4" || ext == "m4v" || ext == "mov";
}

bool is_matroska_path(std::string_view path) {
  std::string ext = extension(path);
  return ext == "mkv" || ext == "webm";
}

Result<Files> files_of(const engine::TorrentInfo& info, TitleKind kind,
                       const std::string& title_name, int season) {
  Files out;
  out.hash = info.hash;
  std::vector<engine::FileEntry> videos;
  for (const auto& f : info.files)
    if (is_video_path(f.path)) videos.push_back(f);
  if (videos.empty()) return fail("no video in the release");
  if (kind == TitleKind::movie) {
    const engine::FileEntry* best = &videos.front();
    for (const auto& v : videos)
      if (v.size > best->size) best = &v;
    out.movie = File{best->id, 0, 0, title_name, best->size};
    return out;
  }
  auto grouped = media::group_episodes(videos);
  if (grouped) {
    for (const auto& g : grouped->seasons) {
      if (g.season > season && season != 0 && !out.next_season && !g.episodes.empty()) {
        const auto& e = g.episodes.front();
        out.next_season =
            File{e.file.id, g.season, e.number, "Серия " + std::to_string(e.number), e.file.size};
      }
      if (g.season != 0 && season != 0 && g.season != season) continue;
      for (const auto& e : g.episodes)
        out.episodes.push_back({e.file.id, std::max(g.season, season), e.number,
                                "Серия " + std::to_string(e.number), e.file.size});
    }
    for (const auto& e : grouped->extras)
      out.extras.push_back({e.file.id, 0, 0, e.name, e.file.size});
    return out;
  }
  std::stable_sort(videos.begin(), videos.end(),
                   [](const auto& a, const auto& b) { return a.path < b.path; });
  int n = 0;
  for (const auto& v : videos)
    out.episodes.push_back({v.id, season, ++n, media::clean_name(v.path), v.size});
  return out;
}

std::string job_key(const std::string& title_id, const Choice& c) {
  return title_id + "|" + c.voice + "|" + c.quality + "|" + std::to_string(c.season);
}

}  // namespace lanto::watch

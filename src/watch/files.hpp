// A title's chosen release opened in the background, and its files as the
// screens list them: the film, the season's episodes, extras.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "engine/types.hpp"
#include "watch/options.hpp"

namespace lanto::watch {

struct File {
  int id = 0;
  int season = 0;
  int episode = 0;
  std::string label;
  int64_t size = 0;
};

struct Files {
  InfoHash hash;
  std::optional<File> movie;
  std::vector<File> episodes;
  std::vector<File> extras;
  // The first episode of the season after the listed one, when the release
  // holds it: what follows the season's last episode.
  std::optional<File> next_season;
  Choice chosen;       // of the release actually opened
  std::string source;  // the opened release's source value
};

inline void write_json(JsonWriter& w, const File& f) {
  w.begin_object().field("id", f.id);
  if (f.season != 0) w.field("season", f.season);
  if (f.episode != 0) w.field("episode", f.episode);
  w.field("label", f.label).field("size", f.size).end_object();
}

// The fields of a file list, inside an object the caller opened.
inline void write_fields(JsonWriter& w, const Files& f) {
  w.field("hash", f.hash.hex());
  if (f.movie) w.field("movie", *f.movie);
  if (!f.episodes.empty()) w.field("episodes", f.episodes);
  if (!f.extras.empty()) w.field("extras", f.extras);
  if (f.next_season) w.field("next_season", *f.next_season);
  w.field("choice", f.chosen);
}

inline void write_json(JsonWriter& w, const Files& f) {
  w.begin_object();
  write_fields(w, f);
  w.end_object();
}

// By extension (after the last "."; the whole path without one), any case.
bool is_video_path(std::string_view path);
// Matroska or WebM by extension: the files whose head names tracks and length.
bool is_matroska_path(std::string_view path);
// MP4 by extension (.mp4, .m4v, .mov): the files whose movie header names the length.
bool is_mp4_path(std::string_view path);

// The files of an opened torrent for a title of `kind` ("movie": the largest
// video alone) and the selected season.
Result<Files> files_of(const engine::TorrentInfo& info, TitleKind kind,
                       const std::string& title_name, int season);

// One background computation of a title's files; waiters read the result
// only after `done`.
struct FilesJob {
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  Result<Files> result = fail("running");
  std::chrono::steady_clock::time_point at;  // when it ended
};

// The job key: the title id and the choice ("m1|Дубляж|4K|0").
std::string job_key(const std::string& title_id, const Choice& c);

}  // namespace lanto::watch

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
#include "server/options.hpp"

namespace lanto {

struct File {
  int ID = 0;
  int Season = 0;
  int Episode = 0;
  std::string Label;
  int64_t Size = 0;
};

struct Files {
  std::string Hash;
  std::optional<File> Movie;
  std::vector<File> Episodes;
  std::vector<File> Extras;
  Choice Chosen;  // of the release actually opened
};

inline void write_json(JsonWriter& w, const File& f) {
  w.begin_object().field("id", f.ID);
  if (f.Season != 0) w.field("season", f.Season);
  if (f.Episode != 0) w.field("episode", f.Episode);
  w.field("label", f.Label).field("size", f.Size).end_object();
}

inline void write_json(JsonWriter& w, const Files& f) {
  w.begin_object().field("hash", f.Hash);
  if (f.Movie) w.field("movie", *f.Movie);
  if (!f.Episodes.empty()) w.field("episodes", f.Episodes);
  if (!f.Extras.empty()) w.field("extras", f.Extras);
  w.field("choice", f.Chosen).end_object();
}

// By extension (after the last "."; the whole path without one), any case.
bool isVideoPath(std::string_view path);

// The files of an opened torrent for a title of `kind` ("movie": the largest
// video alone) and the selected season.
Result<Files> filesOf(const engine::TorrentInfo& info, const std::string& kind,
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

// The job key: the title id and the choice ("m1|{Voice:Дубляж Quality:4K Season:0}").
std::string job_key(const std::string& title_id, const Choice& c);

}  // namespace lanto

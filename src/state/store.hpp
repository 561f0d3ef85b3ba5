// The user-state store: per title the remembered choice (voice-over,
// quality, season) and where the viewer stopped, in state.db.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "base/sqlite.hpp"

namespace lanto::state {

struct Prefs {
  std::string voice;
  std::string quality;
  int season = 0;
  bool operator==(const Prefs&) const = default;
};

struct Progress {
  std::string title_id;
  std::string hash;
  int file = 0;
  int season = 0;
  int episode = 0;
  double position = 0;
  double duration = 0;
  bool finished = false;
  int64_t updated = 0;
  bool operator==(const Progress&) const = default;
};

inline void write_json(JsonWriter& w, const Progress& p) {
  w.begin_object().field("title_id", p.title_id).field("hash", p.hash).field("file", p.file);
  if (p.season != 0) w.field("season", p.season);
  if (p.episode != 0) w.field("episode", p.episode);
  w.field("position", p.position)
      .field("duration", p.duration)
      .field("finished", p.finished)
      .field("updated", p.updated);
  w.end_object();
}

class Store {
 public:
  // Opens (creating) state.db in `folder` (created when missing).
  static Result<std::unique_ptr<Store>> open(const std::string& folder);
  // The folder: <user config dir>/lanto, else $TMPDIR (or /tmp).
  static std::string default_folder();

  // Empty when never chosen, or when the context ends first.
  Prefs get_prefs(const Context& ctx, const std::string& title_id);
  Outcome set_prefs(const Context& ctx, const std::string& title_id, const Prefs& p);
  std::optional<Progress> get_progress(const Context& ctx, const std::string& title_id);
  // Stamps Updated with the current time, whatever the caller sent.
  Outcome set_progress(const Context& ctx, const Progress& p);
  // Most recently updated first.
  std::vector<Progress> recent(const Context& ctx, int limit);

 private:
  std::unique_ptr<sql::Pool> pool_;
};

}  // namespace lanto::state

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
  std::string Voice;
  std::string Quality;
  int Season = 0;
  bool operator==(const Prefs&) const = default;
};

struct Progress {
  std::string TitleID;
  std::string Hash;
  int File = 0;
  int Season = 0;
  int Episode = 0;
  double Position = 0;
  double Duration = 0;
  bool Finished = false;
  int64_t Updated = 0;
  bool operator==(const Progress&) const = default;
};

inline void write_json(JsonWriter& w, const Progress& p) {
  w.begin_object().field("title_id", p.TitleID).field("hash", p.Hash).field("file", p.File);
  if (p.Season != 0) w.field("season", p.Season);
  if (p.Episode != 0) w.field("episode", p.Episode);
  w.field("position", p.Position).field("duration", p.Duration).field("finished", p.Finished).field("updated", p.Updated);
  w.end_object();
}

class Store {
 public:
  // Opens (creating) state.db in `folder` (created when missing).
  static Result<std::unique_ptr<Store>> Open(const std::string& folder);
  // The folder: <user config dir>/lanto, else $TMPDIR (or /tmp).
  static std::string default_folder();

  // Empty when never chosen, or when the context ends first.
  Prefs GetPrefs(const Context& ctx, const std::string& title_id);
  Outcome SetPrefs(const Context& ctx, const std::string& title_id, const Prefs& p);
  std::optional<Progress> GetProgress(const Context& ctx, const std::string& title_id);
  // Stamps Updated with the current time, whatever the caller sent.
  Outcome SetProgress(const Context& ctx, const Progress& p);
  // Most recently updated first.
  std::vector<Progress> Recent(const Context& ctx, int limit);

 private:
  std::unique_ptr<sql::Pool> pool_;
};

}  // namespace lanto::state

// The user-state store, in state.db: per title the remembered choice
// (voice-over, quality, season, and the release last played), where the
// viewer stopped in each episode, and the episode the title was left at.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "base/own_torrents.hpp"
#include "base/sqlite.hpp"

namespace lanto::state {

struct Prefs {
  std::string voice;
  std::string quality;
  int season = 0;
  // The release the viewer last played (its source value): it stays the pick
  // while it fits the choice. Kept by set_prefs, changed by set_release.
  std::string release;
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
  // An extra (neither film nor numbered episode) is told apart by its name.
  std::string extra;
  // The watched part, 0..1: position/duration, or the reader's estimate when
  // the length is unknown (then position and duration are 0).
  double fraction = 0;
  bool operator==(const Progress&) const = default;
};

// The watched part, 0..1: the stored part, else position over duration.
inline double watched_part(const Progress& p) {
  double f = p.fraction > 0 ? p.fraction : p.duration > 0 ? p.position / p.duration : 0;
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

// Whether two rows are the same episode of a title, whichever release.
inline bool same_episode(const Progress& a, const Progress& b) {
  return a.season == b.season && a.episode == b.episode && a.extra == b.extra;
}

inline void write_json(JsonWriter& w, const Progress& p) {
  w.begin_object().field("title_id", p.title_id).field("hash", p.hash).field("file", p.file);
  if (p.season != 0) w.field("season", p.season);
  if (p.episode != 0) w.field("episode", p.episode);
  w.field("position", p.position)
      .field("duration", p.duration)
      .field("finished", p.finished)
      .field("updated", p.updated);
  if (!p.extra.empty()) w.field("extra", p.extra);
  if (p.fraction != 0) w.field("fraction", p.fraction);
  w.end_object();
}

// A torrent the viewer opened by a link or file of their own.
struct OpenedTorrent {
  std::string hash;  // 40 lower-case hexadecimal digits
  std::string name;
  std::string magnet;
  std::string file;  // the .torrent's bytes; empty when a magnet opened it
  bool operator==(const OpenedTorrent&) const = default;
};

class Store {
 public:
  // Opens (creating) state.db in `folder` (created when missing). A file
  // that is not a database, or a malformed one, is moved aside (see
  // kept_broken) and a new one begun; in a folder that cannot be written the
  // store reads what is there and keeps nothing.
  static Result<std::unique_ptr<Store>> open(const std::string& folder);
  // Where the broken state.db found at open was kept; empty when none was.
  const std::string& kept_broken() const { return kept_broken_; }
  bool read_only() const { return read_only_; }
  // The folder: <user config dir>/lanto, else $TMPDIR (or /tmp).
  static std::string default_folder();

  // Empty when never chosen, or when the context ends first.
  Prefs get_prefs(const Context& ctx, const std::string& title_id);
  // Voice, quality and season; the remembered release stays.
  Outcome set_prefs(const Context& ctx, const std::string& title_id, const Prefs& p);
  Outcome set_release(const Context& ctx, const std::string& title_id, const std::string& release);
  // The episode the title was left at: the row written last.
  std::optional<Progress> get_progress(const Context& ctx, const std::string& title_id);
  // Every episode's row of a title (films: one row), in no order.
  std::vector<Progress> episodes(const Context& ctx, const std::string& title_id);
  // The row saved last for a torrent's file, whichever title it belongs to.
  std::optional<Progress> for_file(const Context& ctx, const std::string& hash, int file);
  // Saves the episode's row and makes it the title's latest, together.
  // Stamps Updated with the current time, whatever the caller sent.
  Outcome set_progress(const Context& ctx, const Progress& p);
  // What opened a torrent, kept for later (replacing an earlier row). The
  // rows kept are those with progress (title "torrent:<hash>") and the 100
  // newest others.
  Outcome remember_torrent(const Context& ctx, const OpenedTorrent& t);
  std::optional<OpenedTorrent> opened_torrent(const Context& ctx, const std::string& hash);
  // Its name alone, without reading the file kept (what the shelves show).
  std::optional<std::string> torrent_name(const Context& ctx, const std::string& hash);
  // The titles' latest rows, most recently updated first.
  std::vector<Progress> recent(const Context& ctx, int limit);

 private:
  std::string kept_broken_;
  bool read_only_ = false;
  std::unique_ptr<sql::Pool> pool_;
};

}  // namespace lanto::state

// What Watch plays for a title, what follows it, and how its episodes are
// marked: one decision that the TV pages and the window both render. Pure:
// the chosen release's files and the stored progress in, the plan out.
// Progress names an episode by season and number (an extra by its name), so
// it carries over to another release of the same series.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json_writer.hpp"
#include "state/store.hpp"
#include "watch/files.hpp"

namespace lanto::watch {

// A file counts as begun past 30 s or past a twentieth of its length,
// whichever comes first: before, Watch starts it from the beginning.
inline constexpr double kResumeFrom = 30;
inline constexpr double kResumeFromPart = 0.05;

// Where playing a file with this progress starts: where it stopped, once
// begun and unfinished; else 0.
double resume_start(const state::Progress& p);

enum class MarkState { not_started, in_progress, finished };

struct EpisodeMark {
  int file = 0;  // the episode's file id
  MarkState state = MarkState::not_started;
  double fraction = 0;  // watched part of an episode in progress, 0..1
  double start = 0;     // seconds where playing this episode starts
  bool operator==(const EpisodeMark&) const = default;
};

struct PlayPlan {
  std::optional<File> play;  // none: the files hold no video to play
  double start = 0;          // seconds into `play` where Watch starts
  // The stored progress chose `play`: Watch goes on with this release.
  bool resumed = false;
  std::vector<EpisodeMark> marks;  // one per episode, in episode order
  // The episode after `play`: the next of its season, else the first of the
  // next season when the release has one.
  std::optional<File> next;
  bool operator==(const PlayPlan&) const = default;
};

// Whether a row is the progress of a file, whichever release: the film or an
// episode by season and number, an extra (of Files::extras) by its name.
bool same_episode(const File& f, const state::Progress& p);

// Watch plays the film; for a series, the episode the title was left at
// (`latest`), from where it stopped, or the one after it when it was finished
// and one follows; else the first episode. `episodes` are the title's rows,
// one per episode, whichever release they were watched in.
PlayPlan play_plan(const Files& files, const std::optional<state::Progress>& latest,
                   std::span<const state::Progress> episodes);

// The episode that follows `f` in the files, if any.
std::optional<File> episode_after(const Files& files, const File& f);

// Where the continue shelves go on with a title left at `latest`: the next
// episode once that one is finished, else nothing (go on with it). With the
// release's files known, only an episode they hold; without, the next number.
struct UpNext {
  int season = 0;
  int episode = 0;
  bool operator==(const UpNext&) const = default;
};
std::optional<UpNext> up_next(const state::Progress& latest, const Files* files);

std::string_view mark_name(MarkState s);
void write_json(JsonWriter& w, const PlayPlan& p);

// The files answer: the files and, under "plan", what Watch plays.
struct PlannedFiles {
  const Files& files;
  const PlayPlan& plan;
};
void write_json(JsonWriter& w, const PlannedFiles& f);

}  // namespace lanto::watch

// What Watch plays for a title and how its episodes are marked: one decision
// that the TV pages and the window both render. Pure: the chosen release's
// files and the stored progress in, the plan out.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json_writer.hpp"
#include "state/store.hpp"
#include "watch/files.hpp"

namespace lanto::watch {

// Seconds watched before a file counts as begun: earlier, Watch starts it
// from the beginning and the mark stays "not started".
inline constexpr double kResumeFrom = 30;

enum class MarkState { not_started, in_progress, finished };

struct EpisodeMark {
  int file = 0;  // the episode's file id
  MarkState state = MarkState::not_started;
  double fraction = 0;  // watched part of an episode in progress, 0..1
  bool operator==(const EpisodeMark&) const = default;
};

struct PlayPlan {
  std::optional<File> play;  // none: the files hold no video to play
  double start = 0;          // seconds into `play` where Watch starts
  // The stored progress chose `play`: Watch goes on with this release.
  bool resumed = false;
  std::vector<EpisodeMark> marks;  // one per episode, in episode order
  std::optional<File> next;        // the episode after `play`, if one follows
  bool operator==(const PlayPlan&) const = default;
};

// Watch plays the film; for a series, the episode of this release that was
// watched last, from where it stopped, or the one after it when it was
// finished and one follows; else the first episode. Progress stored for
// another release (another hash) marks nothing and chooses nothing.
PlayPlan play_plan(const Files& files, std::span<const state::Progress> progress);

std::string_view mark_name(MarkState s);
void write_json(JsonWriter& w, const PlayPlan& p);

// The files answer: the files and, under "plan", what Watch plays.
struct PlannedFiles {
  const Files& files;
  const PlayPlan& plan;
};
void write_json(JsonWriter& w, const PlannedFiles& f);

}  // namespace lanto::watch

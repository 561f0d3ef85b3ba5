#include "watch/play_plan.hpp"

#include <algorithm>

namespace lanto::watch {

namespace {

// The progress of this release (`hash`) that was saved last, if any.
const state::Progress* last_of(const std::string& hash, std::span<const state::Progress> progress) {
  const state::Progress* last = nullptr;
  for (const auto& p : progress) {
    if (p.hash != hash) continue;
    if (!last || p.updated >= last->updated) last = &p;
  }
  return last;
}

EpisodeMark mark_of(const File& e, const std::string& hash,
                    std::span<const state::Progress> progress) {
  EpisodeMark m{e.id, MarkState::not_started, 0};
  for (const auto& p : progress) {
    if (p.hash != hash || p.file != e.id) continue;
    if (p.finished) return {e.id, MarkState::finished, 1};
    double f = p.duration > 0 ? std::clamp(p.position / p.duration, 0.0, 1.0) : 0;
    m = {e.id, MarkState::in_progress, f};
  }
  return m;
}

}  // namespace

PlayPlan play_plan(const Files& files, std::span<const state::Progress> progress) {
  PlayPlan plan;
  const std::string hash = files.hash.hex();
  const state::Progress* last = last_of(hash, progress);
  if (files.movie) {
    plan.play = files.movie;
    if (last && last->file == files.movie->id && !last->finished && last->position >= kResumeFrom) {
      plan.start = last->position;
      plan.resumed = true;
    }
    return plan;
  }
  if (files.episodes.empty()) return plan;
  for (const File& e : files.episodes) plan.marks.push_back(mark_of(e, hash, progress));
  size_t at = 0;
  if (last) {
    for (size_t k = 0; k < files.episodes.size(); ++k) {
      if (files.episodes[k].id != last->file) continue;
      plan.resumed = true;
      if (last->finished && k + 1 < files.episodes.size()) {
        at = k + 1;
      } else {
        at = k;
        if (!last->finished && last->position >= kResumeFrom) plan.start = last->position;
      }
      break;
    }
  }
  plan.play = files.episodes[at];
  if (at + 1 < files.episodes.size()) plan.next = files.episodes[at + 1];
  return plan;
}

std::string_view mark_name(MarkState s) {
  switch (s) {
    case MarkState::in_progress:
      return "in_progress";
    case MarkState::finished:
      return "finished";
    case MarkState::not_started:
      break;
  }
  return "not_started";
}

void write_json(JsonWriter& w, const PlayPlan& p) {
  w.begin_object();
  if (p.play) w.field("play", p.play->id);
  w.field("start", p.start).field("resumed", p.resumed);
  if (p.next) w.field("next", p.next->id);
  if (p.play) w.field("season", p.play->season).field("episode", p.play->episode);
  w.key("marks").begin_array();
  for (const auto& m : p.marks) {
    w.begin_object().field("file", m.file).field("state", mark_name(m.state));
    if (m.state == MarkState::in_progress) w.field("fraction", m.fraction);
    w.end_object();
  }
  w.end_array().end_object();
}

void write_json(JsonWriter& w, const PlannedFiles& f) {
  w.begin_object();
  write_fields(w, f.files);
  w.field("plan", f.plan).end_object();
}

}  // namespace lanto::watch

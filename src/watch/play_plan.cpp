#include "watch/play_plan.hpp"

#include <algorithm>

namespace lanto::watch {

namespace {

const state::Progress* row_of(const File& f, std::span<const state::Progress> rows) {
  for (const auto& p : rows)
    if (same_episode(f, p)) return &p;
  return nullptr;
}

EpisodeMark mark_of(const File& e, std::span<const state::Progress> rows) {
  const state::Progress* p = row_of(e, rows);
  if (!p) return {e.id, MarkState::not_started, 0, 0};
  if (p->finished) return {e.id, MarkState::finished, 1, 0};
  return {e.id, MarkState::in_progress, state::watched_part(*p), resume_start(*p)};
}

}  // namespace

double resume_start(const state::Progress& p) {
  if (p.finished || p.position <= 0) return 0;
  bool begun =
      p.position >= kResumeFrom || (p.duration > 0 && p.position >= kResumeFromPart * p.duration);
  return begun ? p.position : 0;
}

bool same_episode(const File& f, const state::Progress& p) {
  if (f.episode == 0 && f.season == 0 && !p.extra.empty()) return f.label == p.extra;
  return f.season == p.season && f.episode == p.episode && p.extra.empty();
}

std::optional<File> episode_after(const Files& files, const File& f) {
  for (size_t k = 0; k + 1 < files.episodes.size(); ++k)
    if (files.episodes[k].id == f.id) return files.episodes[k + 1];
  if (!files.episodes.empty() && files.episodes.back().id == f.id) return files.next_season;
  return std::nullopt;
}

PlayPlan play_plan(const Files& files, const std::optional<state::Progress>& latest,
                   std::span<const state::Progress> episodes) {
  PlayPlan plan;
  if (files.movie) {
    plan.play = files.movie;
    if (latest && same_episode(*files.movie, *latest)) {
      plan.start = resume_start(*latest);
      plan.resumed = plan.start > 0;
    }
    return plan;
  }
  if (files.episodes.empty()) return plan;
  for (const File& e : files.episodes) plan.marks.push_back(mark_of(e, episodes));
  size_t at = 0;
  for (size_t k = 0; latest && k < files.episodes.size(); ++k) {
    if (!same_episode(files.episodes[k], *latest)) continue;
    plan.resumed = true;
    if (latest->finished && k + 1 < files.episodes.size()) {
      at = k + 1;
    } else {
      at = k;
      plan.start = resume_start(*latest);
    }
    break;
  }
  plan.play = files.episodes[at];
  // A later episode of this release started elsewhere resumes too.
  if (!plan.resumed || plan.start == 0)
    if (const auto* row = row_of(*plan.play, episodes)) plan.start = resume_start(*row);
  plan.next = episode_after(files, *plan.play);
  return plan;
}

std::optional<UpNext> up_next(const state::Progress& latest, const Files* files) {
  if (!latest.finished || latest.episode == 0) return std::nullopt;
  if (!files) return UpNext{latest.season, latest.episode + 1};
  for (const File& e : files->episodes) {
    if (!same_episode(e, latest)) continue;
    auto next = episode_after(*files, e);
    if (!next) return std::nullopt;
    return UpNext{next->season, next->episode};
  }
  return UpNext{latest.season, latest.episode + 1};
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
    if (m.start > 0) w.field("start", m.start);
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

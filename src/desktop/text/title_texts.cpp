#include "desktop/text/title_texts.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/text.hpp"
#include "desktop/text/messages.hpp"

namespace lanto::desktop {

namespace {

std::string watch_text_at(int episode, double start, bool resumed) {
  if (start > 0) {
    if (episode < 1) return "Продолжить · " + text::clock_text(start);
    return fmt::format("Продолжить · серия {} · {}", episode, text::clock_text(start));
  }
  if (resumed && episode > 0) return fmt::format("Смотреть · серия {}", episode);
  return "Смотреть";
}

}  // namespace

std::string watch_text(const Options& o) {
  if (!o.resume) return "Смотреть";
  const Progress& p = *o.resume;
  if (p.finished && o.kind != TitleKind::movie && p.episode > 0)
    return watch_text_at(p.episode + 1, 0, true);
  return watch_text_at(p.episode, o.resume_from, false);
}

std::string watch_text(const PlayPlan& plan) {
  return watch_text_at(plan.episode, plan.start, plan.resumed);
}

std::string facts_line(const Title& t) {
  std::string genres;
  for (size_t i = 0; i < t.genres.size() && i < 3; ++i) genres += (i ? ", " : "") + t.genres[i];
  std::string out = card_meta(t);
  if (!genres.empty()) out += (out.empty() ? "" : " · ") + genres;
  return out;
}

std::string episode_mark(const Files& files, const File& episode) {
  for (const EpisodeMark& m : files.plan.marks) {
    if (m.file != episode.id) continue;
    if (m.state == MarkState::finished) return "✓ просмотрено";
    if (m.state == MarkState::in_progress)
      return m.fraction > 0 ? fmt::format("просмотрено {} %", std::lround(m.fraction * 100))
                            : "начато";
  }
  return "";
}

std::optional<File> episode_to_play(const Files& files) {
  if (files.episodes.empty()) return std::nullopt;
  for (const File& e : files.episodes)
    if (files.plan.play && e.id == *files.plan.play) return e;
  return files.episodes.front();
}

namespace {
double start_of(const Files& files, int file) {
  if (files.plan.play == file) return files.plan.start;
  for (const EpisodeMark& m : files.plan.marks)
    if (m.file == file) return m.start;
  return 0;
}
}  // namespace

PlayTarget watch_target(const Title& t, const Files& files, const File& f) {
  PlayTarget target{t, files.hash, f.id, f.season, f.episode, files.choice.voice};
  target.start = start_of(files, f.id);
  target.choice = files.choice;
  for (const File& x : files.extras)
    if (x.id == f.id) target.extra = x.label;
  bool after = false;
  for (const File& e : files.episodes) {
    if (after) target.then.push_back({e.id, e.season, e.episode, start_of(files, e.id)});
    after = after || e.id == f.id;
  }
  if (after && files.next_season) {
    const File& n = *files.next_season;
    target.then.push_back({n.id, n.season, n.episode, 0});
  }
  return target;
}

std::string play_subtitle(const File& f) {
  if (f.episode <= 0) return f.label;
  if (f.season <= 0) return fmt::format("Серия {}", f.episode);
  return fmt::format("Сезон {} · серия {}", f.season, f.episode);
}

}  // namespace lanto::desktop

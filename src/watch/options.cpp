#include "watch/options.hpp"

#include <algorithm>
#include <set>

#include "watch/play_plan.hpp"
#include "watch/releases.hpp"

namespace lanto::watch {

Choice choice_from(const state::Prefs& prefs, const ChoiceQuery& q) {
  Choice c{prefs.voice, prefs.quality, prefs.season};
  if (q.voice) c.voice = *q.voice;
  if (q.quality) c.quality = *q.quality;
  if (q.season) c.season = *q.season;
  return c;
}

void write_json(JsonWriter& w, const Options& o) {
  w.begin_object().field("kind", o.kind);
  // An empty offer is null, as the screens expect.
  if (o.voices.empty())
    w.key("voices").null();
  else
    w.field("voices", o.voices);
  if (o.qualities.empty())
    w.key("qualities").null();
  else
    w.field("qualities", o.qualities);
  if (!o.seasons.empty()) w.field("seasons", o.seasons);
  w.field("selected", o.selected).field("picked", o.picked).field("found", o.found);
  if (!o.failed.empty()) w.field("failed", o.failed);
  if (o.resume) w.field("resume", *o.resume).field("resume_from", resume_start(*o.resume));
  w.end_object();
}

Choice release_choice(const trackers::Release& r, const Choice& selected) {
  Choice c;
  c.quality = quality_label(r.info.quality);
  c.season = selected.season;
  const auto& v = r.info.voice;
  if (std::find(v.begin(), v.end(), selected.voice) != v.end())
    c.voice = selected.voice;
  else if (!v.empty())
    c.voice = v.front();
  return c;
}

namespace {

// Moves the kept release to the front when it still fits the choice.
void keep_first(std::vector<trackers::Release>& ranked, const std::string& kept,
                const Choice& selected) {
  if (kept.empty()) return;
  auto it = std::find_if(ranked.begin(), ranked.end(),
                         [&](const trackers::Release& r) { return r.source.value == kept; });
  if (it == ranked.end() || it->seeders < 1) return;
  Choice offers = release_choice(*it, selected);
  if (!selected.voice.empty() && offers.voice != selected.voice) return;
  if (!selected.quality.empty() && offers.quality != selected.quality) return;
  std::rotate(ranked.begin(), it, it + 1);
}

}  // namespace

Options options_from(TitleKind kind, const trackers::SearchResult& found, Choice selected,
                     const std::optional<state::Progress>& progress, const std::string& kept) {
  Options o;
  o.kind = kind;
  o.failed = found.failed;
  o.selected = std::move(selected);
  std::set<std::string> qualities;
  std::set<int> seasons;
  for (const auto& r : found.releases) {
    if (!r.info.quality.empty()) qualities.insert(quality_label(r.info.quality));
    for (int s : seasons_of(r)) seasons.insert(s);
  }
  for (std::string_view q : kQualityOrder)
    if (qualities.contains(std::string(q))) o.qualities.emplace_back(q);
  if (kind == TitleKind::movie) {
    o.selected.season = 0;
  } else {
    o.seasons.assign(seasons.begin(), seasons.end());
    if (!o.seasons.empty() && !seasons.contains(o.selected.season)) {
      o.selected.season = o.seasons.front();
      if (progress && seasons.contains(progress->season)) o.selected.season = progress->season;
    }
  }
  std::vector<trackers::Release> voiced;
  for (const auto& r : found.releases) {
    auto ss = seasons_of(r);
    if (o.selected.season == 0 || std::find(ss.begin(), ss.end(), o.selected.season) != ss.end())
      voiced.push_back(r);
  }
  o.voices = trackers::voices(voiced);
  o.ranked = pick(found.releases, o.selected.voice, o.selected.quality, o.selected.season);
  keep_first(o.ranked, kept, o.selected);
  if (const auto* best = o.release()) {
    o.found = true;
    o.picked = release_choice(*best, o.selected);
  }
  o.resume = progress;
  return o;
}

}  // namespace lanto::watch

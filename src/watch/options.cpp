#include "watch/options.hpp"

#include <algorithm>
#include <set>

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
  if (o.resume) w.field("resume", *o.resume);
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

Options options_from(TitleKind kind, const trackers::SearchResult& found, Choice selected,
                     const std::optional<state::Progress>& progress) {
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
  if (const auto* best = o.release()) {
    o.found = true;
    o.picked = release_choice(*best, o.selected);
  }
  o.resume = progress;
  return o;
}

}  // namespace lanto::watch

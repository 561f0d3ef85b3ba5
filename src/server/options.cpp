#include "server/options.hpp"

#include <algorithm>
#include <set>

#include "server/params.hpp"
#include "server/releases.hpp"

namespace lanto {

ChoiceQuery ChoiceQuery::from(const http::Request& req) {
  ChoiceQuery q;
  if (req.has_query("voice")) q.voice = req.query_value("voice");
  if (req.has_query("quality")) q.quality = req.query_value("quality");
  if (req.has_query("season")) q.season = req.query_value("season");
  return q;
}

Choice choiceFrom(const state::Prefs& prefs, const ChoiceQuery& q) {
  Choice c{prefs.Voice, prefs.Quality, prefs.Season};
  if (q.voice) c.Voice = *q.voice;
  if (q.quality) c.Quality = *q.quality;
  if (q.season) c.Season = parse_int_param(*q.season).value_or(0);
  return c;
}

void write_json(JsonWriter& w, const Options& o) {
  w.begin_object().field("kind", o.Kind);
  // An empty offer is null, as the screens expect.
  if (o.Voices.empty())
    w.key("voices").null();
  else
    w.field("voices", o.Voices);
  if (o.Qualities.empty())
    w.key("qualities").null();
  else
    w.field("qualities", o.Qualities);
  if (!o.Seasons.empty()) w.field("seasons", o.Seasons);
  w.field("selected", o.Selected).field("picked", o.Picked).field("found", o.Found);
  if (!o.Failed.empty()) w.field("failed", o.Failed);
  if (o.Resume) w.field("resume", *o.Resume);
  w.end_object();
}

Choice releaseChoice(const trackers::Release& r, const Choice& selected) {
  Choice c;
  c.Quality = quality_label(r.Info.Quality);
  c.Season = selected.Season;
  const auto& v = r.Info.Voice;
  if (std::find(v.begin(), v.end(), selected.Voice) != v.end())
    c.Voice = selected.Voice;
  else if (!v.empty())
    c.Voice = v.front();
  return c;
}

Options optionsFrom(const std::string& kind, const trackers::SearchResult& found, Choice selected,
                    const std::optional<state::Progress>& progress) {
  Options o;
  o.Kind = kind;
  o.Failed = found.failed;
  o.Selected = std::move(selected);
  std::set<std::string> qualities;
  std::set<int> seasons;
  for (const auto& r : found.releases) {
    if (!r.Info.Quality.empty()) qualities.insert(quality_label(r.Info.Quality));
    for (int s : seasonsOf(r)) seasons.insert(s);
  }
  for (const char* q : {"4K", "1080p", "720p", "SD"})
    if (qualities.contains(q)) o.Qualities.push_back(q);
  if (kind == "movie") {
    o.Selected.Season = 0;
  } else {
    o.Seasons.assign(seasons.begin(), seasons.end());
    if (!o.Seasons.empty() && !seasons.contains(o.Selected.Season)) {
      o.Selected.Season = o.Seasons.front();
      if (progress && seasons.contains(progress->Season)) o.Selected.Season = progress->Season;
    }
  }
  std::vector<trackers::Release> voiced;
  for (const auto& r : found.releases) {
    auto ss = seasonsOf(r);
    if (o.Selected.Season == 0 || std::find(ss.begin(), ss.end(), o.Selected.Season) != ss.end())
      voiced.push_back(r);
  }
  o.Voices = trackers::Voices(voiced);
  o.Ranked = pick(found.releases, o.Selected.Voice, o.Selected.Quality, o.Selected.Season);
  if (const auto* best = o.Release()) {
    o.Found = true;
    o.Picked = releaseChoice(*best, o.Selected);
  }
  o.Resume = progress;
  return o;
}

}  // namespace lanto

// What can be chosen for a title (voice-over, quality, season), which choice
// is in force and which release it leads to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "state/store.hpp"
#include "trackers/client.hpp"
#include "trackers/release.hpp"

namespace lanto::watch {

struct Choice {
  std::string voice;
  std::string quality;
  int season = 0;
  bool operator==(const Choice&) const = default;
};

inline void write_json(JsonWriter& w, const Choice& c) {
  w.begin_object()
      .field("voice", c.voice)
      .field("quality", c.quality)
      .field("season", c.season)
      .end_object();
}

// What a request names over the remembered choice; a season that is not a
// number counts as 0.
struct ChoiceQuery {
  std::optional<std::string> voice, quality;
  std::optional<int> season;
  // Info-hashes of releases of the title that did not answer: the files
  // come from the next release of the same choice instead.
  std::vector<std::string> skip;
};

// The remembered choice with whatever the request names over it.
Choice choice_from(const state::Prefs& prefs, const ChoiceQuery& q);

struct Options {
  TitleKind kind = TitleKind::movie;
  std::vector<std::string> voices;
  std::vector<std::string> qualities;
  std::vector<int> seasons;
  Choice selected;
  Choice picked;
  bool found = false;
  std::vector<std::string> failed;
  std::optional<state::Progress> resume;
  std::vector<trackers::Release> ranked;  // best first; not written
  const trackers::Release* release() const { return ranked.empty() ? nullptr : &ranked.front(); }
};

void write_json(JsonWriter& w, const Options& o);

// What a release actually offers for the selected choice: its quality label,
// the selected season, the selected voice when it lists it, else its first.
Choice release_choice(const trackers::Release& r, const Choice& selected);

// The options from a title's releases, its remembered choice and progress.
// `kept`: the source of the release the viewer last played; while it has
// seeders and fits the selected voice, quality and season it is ranked
// first, so the next episode comes from the same voice-over and numbering.
Options options_from(TitleKind kind, const trackers::SearchResult& found, Choice selected,
                     const std::optional<state::Progress>& progress, const std::string& kept = {});

}  // namespace lanto::watch

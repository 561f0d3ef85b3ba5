// What can be chosen for a title (voice-over, quality, season), which choice
// is in force and which release it leads to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "http/message.hpp"
#include "state/store.hpp"
#include "trackers/client.hpp"
#include "trackers/release.hpp"

namespace lanto {

struct Choice {
  std::string Voice;
  std::string Quality;
  int Season = 0;
  bool operator==(const Choice&) const = default;
};

inline void write_json(JsonWriter& w, const Choice& c) {
  w.begin_object()
      .field("voice", c.Voice)
      .field("quality", c.Quality)
      .field("season", c.Season)
      .end_object();
}

// The query keys a request may carry to override the remembered choice.
struct ChoiceQuery {
  std::optional<std::string> voice, quality, season;
  static ChoiceQuery from(const http::Request& req);
};

// The remembered choice with whatever the request names over it.
Choice choiceFrom(const state::Prefs& prefs, const ChoiceQuery& q);

struct Options {
  std::string Kind;
  std::vector<std::string> Voices;
  std::vector<std::string> Qualities;
  std::vector<int> Seasons;
  Choice Selected;
  Choice Picked;
  bool Found = false;
  std::vector<std::string> Failed;
  std::optional<state::Progress> Resume;
  std::vector<trackers::Release> Ranked;  // best first; not written
  const trackers::Release* Release() const { return Ranked.empty() ? nullptr : &Ranked.front(); }
};

void write_json(JsonWriter& w, const Options& o);

// What a release actually offers for the selected choice: its quality label,
// the selected season, the selected voice when it lists it, else its first.
Choice releaseChoice(const trackers::Release& r, const Choice& selected);

// The options from a title's releases, its remembered choice and progress.
Options optionsFrom(const std::string& kind, const trackers::SearchResult& found, Choice selected,
                    const std::optional<state::Progress>& progress);

}  // namespace lanto

// Matching tracker releases to a catalog title, and ranking them for a
// wanted voice-over, quality and season.
#pragma once

#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/quality.hpp"
#include "catalog/types.hpp"
#include "trackers/client.hpp"
#include "trackers/release.hpp"

namespace lanto::trackers {
// The answer of both release routes: "failed" is left out when empty.
inline void write_json(JsonWriter& w, const SearchResult& r) {
  w.begin_object().field("releases", r.releases);
  if (!r.failed.empty()) w.field("failed", r.failed);
  w.end_object();
}
}  // namespace lanto::trackers

namespace lanto::watch {

// Books, audio, soundtracks, games and software: never a film or a series.
const RE2& junk_pattern();

// The names a title is searched under: its display name, and its original
// name when that is written in Latin script.
std::vector<std::string> name_queries(const catalog::Title& t);

// Whether a release title names the catalog name (in one of its "/" or "|"
// separated parts, leading [tags] aside), followed by nothing that makes it
// another work.
bool names_title(std::string_view release_title, std::string_view name);

// The text from the character that ends the n-th word on; nothing when the
// text has fewer words.
std::optional<std::string_view> after_words(std::string_view text, size_t n);

// Whether a release is the catalog title: no junk, named, and for films a
// fitting year when the release names one.
bool relevant(const catalog::Title& t, const trackers::Release& r);

// The seasons a release covers ("1-3" → 1, 2, 3).
std::vector<int> seasons_of(const trackers::Release& r);

int score(const trackers::Release& r, int season);

// The releases fit to play, best first; empty when none passes.
std::vector<trackers::Release> pick(const std::vector<trackers::Release>& releases,
                                    const std::string& voice, const std::string& quality,
                                    int season);

}  // namespace lanto::watch

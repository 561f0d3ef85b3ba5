// The catalog's records as they travel in the snapshot, deltas and every
// JSON answer: one- or two-letter keys, empty values left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "base/title_kind.hpp"

namespace lanto::catalog {

// Equality covers every field, overview included, so a title read for a list differs from its full
// record when that has an overview. Zero in year, rating, votes or pop doubles as "no value", as
// write_json leaves it out.
struct Title {
  std::string id;
  TitleKind kind = TitleKind::movie;
  std::string name;  // Russian title ("t")
  std::string original;
  int64_t year = 0;
  std::string poster;    // "/file.jpg" on TMDB or "shiki:/system/..."
  std::string backdrop;  // "/file.jpg" on TMDB
  double rating = 0;
  int64_t votes = 0;
  std::vector<std::string> genres;
  double pop = 0;
  std::string overview;  // only filled by Get
  bool operator==(const Title&) const = default;
};

// Holds title ids only, and their order decides which titles are shown first when a limit applies.
// An id may have no matching title; TitleIndex::home skips it.
struct Shelf {
  std::string id;
  std::string name;
  std::vector<std::string> ids;
  bool operator==(const Shelf&) const = default;
};

// A shelf resolved for display: it carries whole titles, already cut to the caller's limit.
struct ShelfView {
  std::string id;
  std::string name;
  std::vector<Title> titles;
};

struct Snapshot {
  std::string version;
  std::vector<Title> titles;
  std::vector<Shelf> shelves;
};

// base is the version the changes were made against and version the one they lead to; both are
// passed on when the delta is applied.
struct Delta {
  std::string base;
  std::string version;
  std::vector<Title> upsert;
  std::vector<std::string> remove;
  std::vector<Shelf> shelves;
};

// id, k and t are written even when empty, and the rest only when set. A movie with no year and 0
// votes has neither "y" nor "v", so a reader must take a missing key as zero or empty.
inline void write_json(JsonWriter& w, const Title& t) {
  w.begin_object().field("id", t.id).field("k", t.kind).field("t", t.name);
  if (!t.original.empty()) w.field("o", t.original);
  if (t.year != 0) w.field("y", t.year);
  if (!t.poster.empty()) w.field("p", t.poster);
  if (!t.backdrop.empty()) w.field("b", t.backdrop);
  if (t.rating != 0) w.field("r", t.rating);
  if (t.votes != 0) w.field("v", t.votes);
  if (!t.genres.empty()) w.field("g", t.genres);
  if (t.pop != 0) w.field("pop", t.pop);
  if (!t.overview.empty()) w.field("d", t.overview);
  w.end_object();
}

inline void write_json(JsonWriter& w, const Shelf& s) {
  w.begin_object().field("id", s.id).field("name", s.name).field("ids", s.ids).end_object();
}

inline void write_json(JsonWriter& w, const ShelfView& s) {
  w.begin_object().field("id", s.id).field("name", s.name).field("titles", s.titles).end_object();
}

inline void write_json(JsonWriter& w, const Snapshot& s) {
  w.begin_object()
      .field("version", s.version)
      .field("titles", s.titles)
      .field("shelves", s.shelves)
      .end_object();
}

// The object stays open between the two statements and is closed by the second. Unlike a title's,
// these keys are written without a check for empty values.
inline void write_json(JsonWriter& w, const Delta& d) {
  w.begin_object().field("base", d.base).field("version", d.version).field("upsert", d.upsert);
  w.field("remove", d.remove).field("shelves", d.shelves).end_object();
}

}  // namespace lanto::catalog

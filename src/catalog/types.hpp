// The catalog's records as they travel in the snapshot, deltas and every
// JSON answer: one- or two-letter keys, empty values left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"

namespace lanto::catalog {

struct Title {
  std::string ID;
  std::string Kind;  // "movie", "tv" or "anime"
  std::string Name;  // Russian title ("t")
  std::string Original;
  int64_t Year = 0;
  std::string Poster;    // "/file.jpg" on TMDB or "shiki:/system/..."
  std::string Backdrop;  // "/file.jpg" on TMDB
  double Rating = 0;
  int64_t Votes = 0;
  std::vector<std::string> Genres;
  double Pop = 0;
  std::string Overview;  // only filled by Get
  bool operator==(const Title&) const = default;
};

struct Shelf {
  std::string ID;
  std::string Name;
  std::vector<std::string> IDs;
  bool operator==(const Shelf&) const = default;
};

struct ShelfView {
  std::string ID;
  std::string Name;
  std::vector<Title> Titles;
};

struct Snapshot {
  std::string Version;
  std::vector<Title> Titles;
  std::vector<Shelf> Shelves;
};

struct Delta {
  std::string Base;
  std::string Version;
  std::vector<Title> Upsert;
  std::vector<std::string> Remove;
  std::vector<Shelf> Shelves;
};

inline void write_json(JsonWriter& w, const Title& t) {
  w.begin_object().field("id", t.ID).field("k", t.Kind).field("t", t.Name);
  if (!t.Original.empty()) w.field("o", t.Original);
  if (t.Year != 0) w.field("y", t.Year);
  if (!t.Poster.empty()) w.field("p", t.Poster);
  if (!t.Backdrop.empty()) w.field("b", t.Backdrop);
  if (t.Rating != 0) w.field("r", t.Rating);
  if (t.Votes != 0) w.field("v", t.Votes);
  if (!t.Genres.empty()) w.field("g", t.Genres);
  if (t.Pop != 0) w.field("pop", t.Pop);
  if (!t.Overview.empty()) w.field("d", t.Overview);
  w.end_object();
}

inline void write_json(JsonWriter& w, const Shelf& s) {
  w.begin_object().field("id", s.ID).field("name", s.Name).field("ids", s.IDs).end_object();
}

inline void write_json(JsonWriter& w, const ShelfView& s) {
  w.begin_object().field("id", s.ID).field("name", s.Name).field("titles", s.Titles).end_object();
}

inline void write_json(JsonWriter& w, const Snapshot& s) {
  w.begin_object()
      .field("version", s.Version)
      .field("titles", s.Titles)
      .field("shelves", s.Shelves)
      .end_object();
}

inline void write_json(JsonWriter& w, const Delta& d) {
  w.begin_object().field("base", d.Base).field("version", d.Version).field("upsert", d.Upsert);
  w.field("remove", d.Remove).field("shelves", d.Shelves).end_object();
}

}  // namespace lanto::catalog

// A small catalog of our own making, opened on a real database file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/gzip.hpp"
#include "catalog/catalog.hpp"
#include "testkit/testkit.hpp"

namespace lanto::catalog {

// Builds a title from positional values in the order of the parameters. Overview and poster are
// not among them, so a test that needs those sets them afterwards.
inline Title title(std::string id, std::string kind, std::string name, std::string original = "",
                   int64_t year = 0, double rating = 0, int64_t votes = 0, double pop = 0,
                   std::vector<std::string> genres = {}) {
  Title t;
  t.id = std::move(id);
  // The kind has to be one that parse_title_kind accepts, as there is no fallback here.
  t.kind = parse_title_kind(kind).value();
  t.name = std::move(name);
  t.original = std::move(original);
  t.year = year;
  t.rating = rating;
  t.votes = votes;
  t.pop = pop;
  t.genres = std::move(genres);
  return t;
}

inline std::string snapshot_gz(const Snapshot& s) {
  return gzip::compress(to_json_line(s), "catalog.json");
}

inline Snapshot small_snapshot(std::string version = "2026-10-15T21:01") {
  Snapshot s;
  s.version = std::move(version);
  // Many expected results rest on these numbers: "боевик" and "фантастика" tie at two movies each,
  // m4 stays under 300 votes, and a1 has neither votes nor genres.
  s.titles = {
      title("m1", "movie", "Матрица", "The Matrix", 1999, 8.2, 25000, 80, {"боевик", "фантастика"}),
      title("m2", "movie", "Матрица: Перезагрузка", "The Matrix Reloaded", 2003, 7.1, 11000, 40,
            {"боевик", "фантастика"}),
      title("m3", "movie", "Ёлки", "", 2010, 6.1, 900, 12, {"комедия"}),
      title("m4", "movie", "Ёжик в тумане", "", 1975, 8.4, 250, 3, {"мультфильм"}),
      title("t1", "tv", "Во все тяжкие", "Breaking Bad", 2008, 8.9, 15000, 150,
            {"драма", "криминал"}),
      title("a1", "anime", "Атака титанов", "Shingeki no Kyojin", 2013, 8.6, 0, 120),
  };
  s.titles[0].overview = "Хакер узнаёт правду о мире.";
  s.titles[0].poster = "/matrix.jpg";
  // m1 is on both shelves, so the home page shows it under "trending" and leaves m4 alone under
  // "top_movies".
  s.shelves = {{"trending", "В тренде", {"t1", "m1", "a1"}},
               {"top_movies", "Лучшие фильмы", {"m4", "m1"}}};
  return s;
}

// A catalog on a fresh database in a temporary cache folder.
struct OpenCatalog {
  explicit OpenCatalog(const Snapshot& s = small_snapshot()) : gz(snapshot_gz(s)) { reopen(); }
  void reopen() {
    // The old catalog is let go before the same file is opened again. If opening fails, cat stays
    // null, so tests can check it.
    cat.reset();
    auto c = Catalog::open(Context::background(), {gz, ""});
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    if (c) cat = std::move(*c);
  }
  // Members are built in this order and destroyed in reverse: the folder must exist before the
  // variable names a path in it, and the catalog must be gone before the folder is.
  testkit::TempDir home;
  testkit::ScopedEnv cache{"XDG_CACHE_HOME", home.file("cache")};
  std::string gz;
  std::unique_ptr<Catalog> cat;
};

}  // namespace lanto::catalog

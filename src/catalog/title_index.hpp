// The catalog's list columns held in memory, in the orders browsing asks
// for: read from the database when the catalog opens and after every delta,
// then shared read-only by every query. SQLite stays the store; this is what
// answers browse, home, genres and the ranking of name matches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/sqlite.hpp"
#include "catalog/catalog.hpp"
#include "catalog/name_index.hpp"

namespace lanto::catalog {

class TitleIndex {
 public:
  // Every title (without overviews) and the shelves, as the database holds them.
  static Result<std::shared_ptr<const TitleIndex>> read(sql::Db& db);

  // Absent when no shelf has a title.
  std::optional<std::vector<ShelfView>> home(int limit) const;
  std::vector<Title> browse(const BrowseQuery& q) const;
  // Most common first, ties in byte order of the name.
  std::vector<std::string> genres(std::string_view kind) const;
  // The titles whose names hold every phrase (tokens of the query's words,
  // the last of each a prefix): those whose name begins with the normalized
  // query first, then by popularity, ties in rowid order. A negative limit
  // is none.
  std::vector<Title> search(const std::vector<std::vector<std::string>>& phrases,
                            std::string_view norm, int limit) const;

 private:
  struct ShelfRow {
    std::string id, name;
    std::vector<std::string> ids;
  };

  // A browse query's conditions, prepared once for the walk over an order.
  struct Filter {
    const BrowseQuery& q;
    bool rated_only = false;
    const std::vector<bool>* with_genre = nullptr;  // a plain genre name's titles
    std::string genre_like;                         // else the LIKE pattern, when any
  };
  Filter filter(const BrowseQuery& q, bool rated_only) const;
  // The names as the full-text index holds them, and their tokens.
  Outcome read_names(sql::Db& db);
  bool matches(uint32_t i, const Filter& f) const;

  std::vector<Title> titles_;  // in rowid order
  std::vector<int64_t> rowids_;
  std::vector<std::string> fts_names_;  // each title's text in the full-text index
  NameIndex names_;
  std::unordered_map<std::string, uint32_t> by_id_;
  std::vector<std::string> genre_field_;  // "," + genres + ","
  // Genre name (ASCII letters in lower case) -> which titles have it.
  std::unordered_map<std::string, std::vector<bool>> with_genre_;
  // Positions in titles_, each order's ties in rowid order.
  std::vector<uint32_t> by_score_, by_rating_, by_year_;
  std::map<std::string, std::vector<std::string>, std::less<>> genres_;
  std::vector<ShelfRow> shelves_;
};

// SQL's LIKE as SQLite has it: "%" any run, "_" one character, ASCII letters
// in either case, no escape character.
bool sql_like(std::string_view pattern, std::string_view text);

// The browse score: popularity weighted by the rating and, outside anime,
// by how many votes back it.
double browse_score(const Title& t);

}  // namespace lanto::catalog

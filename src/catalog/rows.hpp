// Reading catalog rows: the list columns into a Title, and the stored forms
// of genres and shelf id lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "catalog/types.hpp"

namespace lanto::catalog {

inline constexpr const char* kListColumns =
    "id, kind, title, original, year, poster, backdrop, rating, votes, genres, pop";

// Columns 0–10 of the list columns into a Title.
Title scan_title(const sql::Stmt& st);
// "a,b" -> {"a", "b"}; "" -> {}.
std::vector<std::string> split_genres(const std::string& s);
// A shelf's JSON list of ids; empty when it is not a list of texts.
std::vector<std::string> decode_ids(const std::string& text);

}  // namespace lanto::catalog

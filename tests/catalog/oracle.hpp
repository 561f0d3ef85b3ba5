// The catalog's queries as plain SQL over catalog.db, as they were before
// the in-memory index: the oracle that the index's answers are held to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "catalog/catalog.hpp"

namespace lanto::catalog::oracle {

std::optional<std::vector<ShelfView>> home(sql::Db& db, int limit);
std::vector<Title> search(sql::Db& db, std::string_view text, int limit);
std::vector<Title> browse(sql::Db& db, const BrowseQuery& q);
std::vector<std::string> genres(sql::Db& db, const std::string& kind);

}  // namespace lanto::catalog::oracle

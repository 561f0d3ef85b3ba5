// Texts split into tokens by the full-text index's own tokenizer, so that
// matching done in memory agrees with the index exactly (its case folding and
// diacritic removal included).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/sqlite.hpp"

namespace lanto::catalog {

// One token list per text, in order; `query` tokenizes as for a search.
Result<std::vector<std::vector<std::string>>> fts_tokens(sql::Db& db,
                                                         const std::vector<std::string_view>& texts,
                                                         bool query);

}  // namespace lanto::catalog

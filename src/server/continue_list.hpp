// The titles to continue watching, shown on both screens.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "catalog/catalog.hpp"
#include "state/store.hpp"

namespace lanto {

struct ContinueItem {
  catalog::Title Title;  // without its description
  state::Progress Progress;
};

inline void write_json(JsonWriter& w, const ContinueItem& c) {
  w.begin_object().field("title", c.Title).field("progress", c.Progress).end_object();
}

// The 20 most recently updated progress rows, newest first, less films
// watched to the end and titles the catalog no longer has.
std::vector<ContinueItem> continueList(const Context& ctx, state::Store& store,
                                       catalog::Catalog& cat);

}  // namespace lanto

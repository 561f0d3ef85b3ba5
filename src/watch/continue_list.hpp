// The titles to continue watching, shown on both screens.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "catalog/catalog.hpp"
#include "state/store.hpp"

namespace lanto::watch {

struct ContinueItem {
  catalog::Title title;  // without its description
  state::Progress progress;
};

inline void write_json(JsonWriter& w, const ContinueItem& c) {
  w.begin_object().field("title", c.title).field("progress", c.progress).end_object();
}

// The 20 most recently updated progress rows, newest first, less films
// watched to the end and titles the catalog no longer has.
std::vector<ContinueItem> continue_list(const Context& ctx, state::Store& store,
                                        catalog::Catalog& cat);

}  // namespace lanto::watch

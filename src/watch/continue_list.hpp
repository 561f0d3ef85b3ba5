// The titles to continue watching, shown on both screens.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "catalog/catalog.hpp"
#include "state/store.hpp"
#include "watch/play_plan.hpp"
#include "watch/service.hpp"

namespace lanto::watch {

struct ContinueItem {
  catalog::Title title;        // without its description
  state::Progress progress;    // the episode the title was left at
  std::optional<UpNext> next;  // the episode to go on with, when that one is finished
};

inline void write_json(JsonWriter& w, const ContinueItem& c) {
  w.begin_object().field("title", c.title).field("progress", c.progress);
  if (c.next)
    w.key("next")
        .begin_object()
        .field("season", c.next->season)
        .field("episode", c.next->episode)
        .end_object();
  w.end_object();
}

// The 20 most recently updated titles, newest first, less films watched to
// the end and titles the catalog no longer has; each with the episode to go
// on with (from the release's files when a job has them).
std::vector<ContinueItem> continue_list(const Context& ctx, state::Store& store,
                                        catalog::Catalog& cat, Service& watch);

}  // namespace lanto::watch

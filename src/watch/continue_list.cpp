#include "watch/continue_list.hpp"

namespace lanto::watch {

std::vector<ContinueItem> continue_list(const Context& ctx, state::Store& store,
                                        catalog::Catalog& cat, Service& watch) {
  std::vector<ContinueItem> out;
  for (auto& p : store.recent(ctx, 20)) {
    if (p.episode == 0 && p.finished) continue;  // a finished episode stays: the next one follows
    auto t = cat.get(ctx, p.title_id);
    if (!t) continue;
    t->overview.clear();
    std::optional<UpNext> next;
    if (p.finished) {
      auto files = watch.known_files(p.title_id);
      next = up_next(p, files ? &*files : nullptr);
    }
    out.push_back({std::move(*t), std::move(p), next});
  }
  return out;
}

}  // namespace lanto::watch

#include "server/continue_list.hpp"

namespace lanto {

std::vector<ContinueItem> continueList(const Context& ctx, state::Store& store,
                                       catalog::Catalog& cat) {
  std::vector<ContinueItem> out;
  for (auto& p : store.Recent(ctx, 20)) {
    if (p.Episode == 0 && p.Finished) continue;  // a finished episode stays: the next one follows
    auto t = cat.Get(ctx, p.TitleID);
    if (!t) continue;
    t->Overview.clear();
    out.push_back({std::move(*t), std::move(p)});
  }
  return out;
}

}  // namespace lanto

#include "watch/continue_list.hpp"

namespace lanto::watch {

namespace {

// A torrent of the viewer's own stands as a title of its name.
std::optional<catalog::Title> torrent_title(const Context& ctx, state::Store& store,
                                            const InfoHash& hash, const state::Progress& p) {
  auto name = store.torrent_name(ctx, hash.hex());
  if (!name) return std::nullopt;
  catalog::Title t;
  t.id = p.title_id;
  t.kind = p.episode > 0 ? TitleKind::tv : TitleKind::movie;
  t.name = std::move(*name);
  return t;
}

}  // namespace

std::vector<ContinueItem> continue_list(const Context& ctx, state::Store& store,
                                        catalog::Catalog& cat, Service& watch) {
  std::vector<ContinueItem> out;
  for (auto& p : store.recent(ctx, 20)) {
    if (p.episode == 0 && p.finished) continue;  // a finished episode stays: the next one follows
    auto own = torrent_of_title(p.title_id);
    auto t = own ? torrent_title(ctx, store, *own, p) : cat.get(ctx, p.title_id);
    if (!t) continue;
    t->overview.clear();
    std::optional<UpNext> next;
    // A torrent of the viewer's own has no file list kept to say what
    // follows: its card stays on the episode played.
    if (p.finished && !own) {
      auto files = watch.known_files(p.title_id);
      next = up_next(p, files ? &*files : nullptr);
    }
    out.push_back({std::move(*t), std::move(p), next});
  }
  return out;
}

}  // namespace lanto::watch

// The read side: one title, the home shelves, name search, browsing, genres.
#include <algorithm>

#include "catalog/catalog.hpp"
#include "catalog/normalize.hpp"
#include "catalog/rows.hpp"
#include "catalog/title_index.hpp"

namespace lanto::catalog {

std::optional<Title> Catalog::get(const Context& ctx, const std::string& id) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st =
      (*db)->prepare(std::string("SELECT ") + kListColumns + ", overview FROM titles WHERE id = ?");
  if (!st) return std::nullopt;
  st->bind(1, id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  Title t = scan_title(*st);
  t.overview = st->text(11);
  return t;
}

std::optional<std::vector<ShelfView>> Catalog::home(const Context& ctx, int limit) {
  if (ctx.done()) return std::nullopt;
  return index()->home(limit);
}

std::vector<Title> Catalog::search(const Context& ctx, std::string_view text, int limit) {
  std::string norm = normalize(text);
  if (norm.empty()) return {};
  std::string match = prefix_query(norm);
  auto db = pool_->get(ctx);
  if (!db) return {};
  // The full-text index finds the matches (in rowid order); the ranking
  // reads popularity from memory instead of joining every match's row.
  auto st =
      (*db)->prepare("SELECT rowid, instr(name, ?) = 1 FROM titles_fts WHERE titles_fts MATCH ?");
  if (!st) return {};
  st->bind(1, norm).bind(2, match);
  auto ix = index();
  struct Hit {
    const Title* title;
    bool starts;  // the whole query begins the name
  };
  std::vector<Hit> hits;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    if (const Title* t = ix->by_rowid(st->integer(0))) hits.push_back({t, st->integer(1) != 0});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.starts != b.starts) return a.starts;
    return a.title->pop > b.title->pop;
  });
  // SQL's LIMIT: a negative one is no limit.
  size_t n = limit < 0 ? hits.size() : std::min(hits.size(), static_cast<size_t>(limit));
  std::vector<Title> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(*hits[i].title);
  return out;
}

std::vector<Title> Catalog::browse(const Context& ctx, const BrowseQuery& q) {
  if (ctx.done()) return {};
  return index()->browse(q);
}

std::optional<std::vector<std::string>> Catalog::genres(const Context& ctx,
                                                        const std::string& kind) {
  if (ctx.done()) return std::nullopt;
  return index()->genres(kind);
}

}  // namespace lanto::catalog

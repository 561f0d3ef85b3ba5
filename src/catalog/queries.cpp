// The read side: one title, the home shelves, name search, browsing, genres.
#include <algorithm>

#include "catalog/catalog.hpp"
#include "catalog/fts_tokens.hpp"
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
  // Each word is a prefix phrase of the index's own tokens ("город те" is
  // the full-text query "город"* "те"*); the matching runs in memory.
  std::vector<std::string_view> words;
  for (size_t start = 0;;) {
    size_t sp = norm.find(' ', start);
    words.push_back(std::string_view(norm).substr(start, sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  auto db = pool_->get(ctx);
  if (!db) return {};
  auto phrases = fts_tokens(**db, words, /*query=*/true);
  if (!phrases) return {};
  return index()->search(*phrases, norm, limit);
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

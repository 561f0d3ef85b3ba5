// The catalog: titles and home shelves in catalog.db (SQLite with an FTS5
// name index), laid out from the built-in snapshot and kept current by
// deltas. Every operation holds one pooled connection for its duration.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/sqlite.hpp"
#include "catalog/types.hpp"

namespace lanto::catalog {

// The gzip-compressed snapshot linked into the program.
std::string_view embedded_snapshot();

// <user cache dir>/lanto/catalog.db, else under $TMPDIR (or /tmp).
std::string db_path();

class TitleIndex;

struct BrowseQuery {
  std::string kind, genre;
  int64_t year = 0;
  double rating = 0;
  std::string sort;   // "rating", "year", anything else: by score
  int64_t limit = 0;  // ≤ 0: 60
  int64_t offset = 0;
};

class Catalog {
 public:
  struct Options {
    std::string_view snapshot_gz;  // empty: the built-in one
    std::string db_path;           // empty: the default, under the cache folder
  };
  // Decodes the snapshot, opens the database (four connections, WAL), makes
  // sure of the schema and lays the tables out when the snapshot is new.
  static Result<std::unique_ptr<Catalog>> open(const Context& ctx, const Options& opt);
  static Result<std::unique_ptr<Catalog>> open(const Context& ctx) { return open(ctx, Options{}); }

  // The version of the current content; "" when unknown or ctx ends first.
  std::string version(const Context& ctx);
  // Counts the deltas applied since the catalog opened: answers rendered
  // from one generation hold until the next.
  uint64_t generation() const { return generation_.load(); }
  // The built-in snapshot's version.
  const std::string& base() const { return base_; }
  // Applies one delta in one transaction; a delta for another base is refused.
  Outcome apply(const Context& ctx, const std::string& base, const std::string& version,
                const std::vector<Title>& upsert, const std::vector<std::string>& remove,
                const std::vector<Shelf>& shelves);

  // The queries never report errors: a failure gives what was read so far,
  // a context that has ended gives nothing. Browse, home and genres are
  // answered from the in-memory index; search asks the full-text index for
  // the matches and ranks them in memory.
  std::optional<Title> get(const Context& ctx, const std::string& id);
  // Absent when no shelf has a title.
  std::optional<std::vector<ShelfView>> home(const Context& ctx, int limit);
  std::vector<Title> search(const Context& ctx, std::string_view text, int limit);
  std::vector<Title> browse(const Context& ctx, const BrowseQuery& q);
  // Most common first; absent only when no connection could be had.
  std::optional<std::vector<std::string>> genres(const Context& ctx, const std::string& kind);

 private:
  // One try at the file: the schema, the snapshot laid out when it is new or
  // the titles are gone, the index read.
  static Result<std::unique_ptr<Catalog>> open_at(const Context& ctx, const std::string& path,
                                                  const Snapshot& snap);
  Catalog() = default;
  std::shared_ptr<const TitleIndex> index() const;
  // Reads the index again from the database and puts it in place.
  Outcome reindex(sql::Db& db);

  std::unique_ptr<sql::Pool> pool_;
  std::string base_;
  mutable std::mutex index_mu_;  // guards index_ (the pointer; the index is read-only)
  std::shared_ptr<const TitleIndex> index_;
  std::atomic<uint64_t> generation_{0};
};

}  // namespace lanto::catalog

#include "catalog/catalog.hpp"

#include <filesystem>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "catalog/decode.hpp"
#include "catalog/store.hpp"
#include "catalog/title_index.hpp"

namespace lanto::catalog {

namespace {

constexpr const char* kSchema = R"(PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS meta (k TEXT PRIMARY KEY, v TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS titles (
  id TEXT PRIMARY KEY, kind TEXT NOT NULL, title TEXT NOT NULL, original TEXT,
  year INTEGER, poster TEXT, backdrop TEXT, rating REAL, votes INTEGER,
  genres TEXT, pop REAL, overview TEXT
);
CREATE INDEX IF NOT EXISTS titles_pop ON titles (pop DESC);
-- Normalized names (lower case, ё → е): FTS5's unicode61 folds diacritics of Latin only.
-- Its rowid is the title's rowid.
CREATE VIRTUAL TABLE IF NOT EXISTS titles_fts USING fts5 (name);
CREATE TABLE IF NOT EXISTS shelves (pos INTEGER PRIMARY KEY, id TEXT, name TEXT, ids TEXT);
)";

// Empties the tables and writes the snapshot, meta "base" = "version" = its version.
Outcome load(sql::Db& db, const Snapshot& snap) {
  return sql::savepoint(db, [&]() -> Outcome {
    for (const char* q : {"DELETE FROM titles", "DELETE FROM titles_fts", "DELETE FROM shelves"})
      if (auto s = db.exec(q); !s) return s;
    auto w = Writer::prepare(db);
    if (!w) return fail(w.error());
    for (const auto& t : snap.titles)
      if (auto s = w->upsert(t); !s) return s;
    if (auto s = set_shelves(db, snap.shelves); !s) return s;
    return set_meta(db, {{"base", snap.version}, {"version", snap.version}});
  });
}

}  // namespace

std::string db_path() {
  return paths::join(paths::program_cache_dir(), "catalog.db");
}

namespace {

// Titles in the catalog; -1 when the table cannot be read.
int64_t title_count(sql::Db& db) {
  auto st = db.prepare("SELECT count(*) FROM titles");
  if (!st) return -1;
  auto row = st->step();
  return row && *row ? st->integer(0) : -1;
}

}  // namespace

Result<std::unique_ptr<Catalog>> Catalog::open_at(const Context& ctx, const std::string& path,
                                                  const Snapshot& snap) {
  auto pool = sql::Pool::open(path, 4);
  if (!pool) return fail(pool.error());
  std::unique_ptr<Catalog> c(new Catalog());
  c->pool_ = std::move(*pool);
  c->base_ = snap.version;
  auto db = c->pool_->get(ctx);
  if (!db) return fail(db.error());
  if (auto s = (*db)->exec(kSchema); !s) return fail(wrap("catalog schema", s.error()));
  // A table dropped or emptied behind our back comes back with the schema,
  // empty: the snapshot is laid out again then too.
  bool emptied = !snap.titles.empty() && title_count(**db) <= 0;
  if (meta(**db, "base") != snap.version || emptied)
    if (auto s = load(**db, snap); !s) return fail(wrap("laying out the catalog", s.error()));
  if (auto s = c->reindex(**db); !s) return fail(wrap("reading the catalog", s.error()));
  return c;
}

Result<std::unique_ptr<Catalog>> Catalog::open(const Context& ctx, const Options& opt) {
  Snapshot snap;
  if (auto d = decode_gz(opt.snapshot_gz.empty() ? embedded_snapshot() : opt.snapshot_gz, snap); !d)
    return fail(wrap("embedded catalog", d.error()));
  std::string path = opt.db_path.empty() ? db_path() : opt.db_path;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    if (auto s = paths::make_dirs(path.substr(0, slash), 0755); !s) return fail(s.error());
  auto opened = open_at(ctx, path, snap);
  if (opened || ctx.err()) return opened;
  // The database is only a cache of the snapshot and its deltas: a file that
  // cannot be read is laid out again (the deltas come back with the next
  // update check).
  log::warn("the catalog database cannot be read: laying it out again from the built-in snapshot",
            {{"path", path}, {"err", opened.error()}});
  for (const char* ext : {"", "-wal", "-shm"}) {
    std::error_code ec;
    std::filesystem::remove(path + ext, ec);
  }
  return open_at(ctx, path, snap);
}

std::string Catalog::version(const Context& ctx) {
  auto db = pool_->get(ctx);
  if (!db) return "";
  return meta(**db, "version");
}

Outcome Catalog::apply(const Context& ctx, const std::string& base, const std::string& version,
                       const std::vector<Title>& upsert, const std::vector<std::string>& remove,
                       const std::vector<Shelf>& shelves) {
  if (base != base_) return fail("delta is against " + base + ", catalog base is " + base_);
  auto lease = pool_->get(ctx);
  if (!lease) return fail(lease.error());
  sql::Db& db = **lease;
  auto applied = sql::savepoint(db, [&]() -> Outcome {
    auto w = Writer::prepare(db);
    if (!w) return fail(w.error());
    for (const auto& id : remove)
      if (auto s = w->remove(id); !s) return s;
    for (const auto& t : upsert)
      if (auto s = w->upsert(t); !s) return s;
    if (!shelves.empty())
      if (auto s = set_shelves(db, shelves); !s) return s;
    return set_meta(db, {{"version", version}});
  });
  if (!applied) return applied;
  // The delta is stored: the queries go on with the index they have until
  // the next start or delta when it cannot be read again.
  if (auto r = reindex(db); !r) log::error("catalog index not renewed", {{"err", r.error()}});
  // After the index: an answer rendered under the new generation saw it.
  generation_.fetch_add(1);
  return {};
}

std::shared_ptr<const TitleIndex> Catalog::index() const {
  std::lock_guard g(index_mu_);
  return index_;
}

Outcome Catalog::reindex(sql::Db& db) {
  auto ix = TitleIndex::read(db);
  if (!ix) return fail(ix.error());
  std::lock_guard g(index_mu_);
  index_ = std::move(*ix);
  return {};
}

}  // namespace lanto::catalog

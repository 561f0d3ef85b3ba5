#include "state/store.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "base/log.hpp"
#include "base/paths.hpp"

namespace lanto::state {

namespace {

constexpr const char* kSchema =
    "\nPRAGMA journal_mode = WAL;\nCREATE TABLE IF NOT EXISTS prefs (\n\ttitle_id TEXT PRIMARY "
    "KEY, voice TEXT, quality "
    "TEXT, season INTEGER, updated INTEGER\n);\nCREATE TABLE IF NOT EXISTS progress (\n\ttitle_id "
    "TEXT PRIMARY KEY, hash "
    "TEXT, file INTEGER, season INTEGER, episode INTEGER,\n\tposition REAL, duration REAL, "
    "finished INTEGER, updated "
    "INTEGER\n);\n";

// The first layout's tables stay as they were: `progress` keeps one row per
// title, its latest episode. Version 1 adds a row per episode beside it.
// Version 2 keeps what opened a torrent of the viewer's own (a magnet, a
// .torrent file), so its progress shows by name and it opens again after a
// restart.
constexpr int kSchemaVersion = 2;

constexpr const char* kToVersion1 =
    "ALTER TABLE prefs ADD COLUMN release TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE progress ADD COLUMN extra TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE progress ADD COLUMN fraction REAL NOT NULL DEFAULT 0;\n"
    "CREATE TABLE episodes (\n"
    "\ttitle_id TEXT NOT NULL, season INTEGER NOT NULL, episode INTEGER NOT NULL,\n"
    "\textra TEXT NOT NULL, hash TEXT, file INTEGER, position REAL, duration REAL,\n"
    "\tfraction REAL, finished INTEGER, updated INTEGER,\n"
    "\tPRIMARY KEY (title_id, season, episode, extra)\n);\n"
    "CREATE INDEX episodes_by_file ON episodes (hash, file, updated);\n"
    "UPDATE progress SET fraction = min(max(position / duration, 0), 1) WHERE duration > 0;\n"
    "INSERT INTO episodes SELECT title_id, coalesce(season, 0), coalesce(episode, 0), '', hash,\n"
    "\tfile, position, duration, fraction, finished, updated FROM progress;\n"
    "PRAGMA user_version = 1;\n";

constexpr const char* kToVersion2 =
    "CREATE TABLE torrents (\n"
    "\thash TEXT PRIMARY KEY, name TEXT NOT NULL, magnet TEXT NOT NULL,\n"
    "\tfile BLOB, updated INTEGER\n);\n"
    "PRAGMA user_version = 2;\n";

// The viewer's own torrents kept beyond those with progress.
constexpr int kKeptTorrents = 100;

constexpr const char* kColumns =
    "title_id, hash, file, season, episode, position, duration, finished, updated, extra, "
    "fraction";

int64_t now_unix() {
  return static_cast<int64_t>(std::time(nullptr));
}

Progress scan_progress(const sql::Stmt& st) {
  Progress p;
  p.title_id = st.text(0);
  p.hash = st.text(1);
  p.file = static_cast<int>(st.integer(2));
  p.season = static_cast<int>(st.integer(3));
  p.episode = static_cast<int>(st.integer(4));
  p.position = st.real(5);
  p.duration = st.real(6);
  p.finished = st.integer(7) != 0;
  p.updated = st.integer(8);
  p.extra = st.text(9);
  p.fraction = st.real(10);
  return p;
}

// The first row a statement gives, if any; a query error gives none.
std::optional<Progress> scan_one(sql::Stmt& st) {
  auto row = st.step();
  if (!row || !*row) return std::nullopt;
  return scan_progress(st);
}

// Every row a statement gives; query errors end the list quietly.
std::vector<Progress> scan_all(sql::Stmt& st) {
  std::vector<Progress> out;
  for (;;) {
    auto row = st.step();
    if (!row || !*row) break;
    out.push_back(scan_progress(st));
  }
  return out;
}

Result<int64_t> schema_version(sql::Db& db) {
  auto st = db.prepare("PRAGMA user_version");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  return *row ? st->integer(0) : 0;
}

// Brings an older layout up to date in one transaction: every row is kept,
// and a failure leaves the file as it was.
Outcome migrate(sql::Db& db) {
  auto version = schema_version(db);
  if (!version) return fail(version.error());
  if (*version > kSchemaVersion)
    return fail(fmt::format("state.db has layout {}, newer than this lanto knows ({})", *version,
                            kSchemaVersion));
  if (*version == kSchemaVersion) return {};
  return sql::savepoint(db, [&]() -> Outcome {
    if (*version < 1)
      if (auto s = db.exec(kToVersion1); !s) return fail(wrap("to layout 1", s.error()));
    if (auto s = db.exec(kToVersion2); !s) return fail(wrap("to layout 2", s.error()));
    return {};
  });
}

Outcome bind_run(sql::Stmt& st, const Progress& p, int64_t now) {
  st.bind(1, p.title_id).bind(2, p.hash).bind(3, p.file).bind(4, p.season).bind(5, p.episode);
  st.bind(6, p.position).bind(7, p.duration).bind(8, p.finished ? 1 : 0).bind(9, now);
  st.bind(10, p.extra).bind(11, p.fraction);
  return st.run();
}

}  // namespace

std::string Store::default_folder() {
  return paths::program_config_dir();
}

namespace {

// The pool over state.db with its schema and layout; read-only files are
// taken as they are.
Result<std::unique_ptr<sql::Pool>> open_pool(const std::string& path, sql::Db::Access access) {
  auto pool = sql::Pool::open(path, 2, access);
  if (!pool) return fail(pool.error());
  if (access == sql::Db::Access::read_only) return pool;
  auto db = (*pool)->get(Context::background());
  if (!db) return fail(db.error());
  if (auto s = (*db)->exec(kSchema); !s) return fail(wrap("state schema", s.error()));
  if (auto s = migrate(**db); !s) return fail(wrap("state schema", s.error()));
  return pool;
}

// SQLite's words for a file that is not (or no longer) a database.
bool broken_file(const Error& e) {
  const std::string& t = e.text();
  return t.find("file is not a database") != std::string::npos ||
         t.find("malformed") != std::string::npos;
}

// Where a broken state.db is kept: beside it, named by the time it was found.
std::string kept_name(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &tm);
  std::string kept = path + ".broken-" + stamp;
  for (int n = 2; std::filesystem::exists(kept); ++n)
    kept = path + ".broken-" + stamp + "-" + std::to_string(n);
  return kept;
}

}  // namespace

Result<std::unique_ptr<Store>> Store::open(const std::string& folder) {
  if (auto made = paths::make_dirs(folder, 0755); !made) return fail(made.error());
  const std::string path = paths::join(folder, "state.db");
  std::unique_ptr<Store> st(new Store());
  if (::access(folder.c_str(), W_OK) != 0) {
    // Nothing can be kept; what is there is read.
    bool file = std::filesystem::exists(path);
    log::warn("the settings folder cannot be written: choices and progress are not kept",
              {{"folder", folder}});
    st->read_only_ = true;
    auto pool =
        file ? open_pool(path, sql::Db::Access::read_only)
             : open_pool("lanto-state-" + std::to_string(::getpid()), sql::Db::Access::memory);
    if (!pool) return fail(pool.error());
    st->pool_ = std::move(*pool);
    return st;
  }
  auto pool = open_pool(path, sql::Db::Access::read_write);
  if (!pool && broken_file(pool.error())) {
    // The viewer's choices are theirs: the file is kept, never deleted, and
    // a new one is begun.
    std::string kept = kept_name(path);
    std::error_code ec;
    std::filesystem::rename(path, kept, ec);
    if (ec) return fail(wrap("keeping the broken state.db", Error(ec.message(), Kind::io)));
    for (const char* ext : {"-wal", "-shm"}) std::filesystem::rename(path + ext, kept + ext, ec);
    log::warn("state.db could not be read: it is kept aside and a new one is begun",
              {{"kept", kept}, {"err", pool.error()}});
    st->kept_broken_ = kept;
    pool = open_pool(path, sql::Db::Access::read_write);
  }
  if (!pool) return fail(pool.error());
  st->pool_ = std::move(*pool);
  return st;
}

Prefs Store::get_prefs(const Context& ctx, const std::string& title_id) {
  Prefs p;
  auto db = pool_->get(ctx);
  if (!db) return p;
  auto st = (*db)->prepare("SELECT voice, quality, season, release FROM prefs WHERE title_id = ?");
  if (!st) return p;
  st->bind(1, title_id);
  auto row = st->step();
  if (row && *row) p = {st->text(0), st->text(1), static_cast<int>(st->integer(2)), st->text(3)};
  return p;
}

Outcome Store::set_prefs(const Context& ctx, const std::string& title_id, const Prefs& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT INTO prefs (title_id, voice, quality, season, updated) VALUES (?, ?, ?, ?, ?)\n"
      "\tON CONFLICT (title_id) DO UPDATE SET voice = excluded.voice, quality = excluded.quality,\n"
      "\tseason = excluded.season, updated = excluded.updated");
  if (!st) return fail(st.error());
  st->bind(1, title_id).bind(2, p.voice).bind(3, p.quality).bind(4, p.season).bind(5, now_unix());
  if (auto s = st->run(); !s) return fail(wrap("saving the choice", s.error()));
  return {};
}

Outcome Store::set_release(const Context& ctx, const std::string& title_id,
                           const std::string& release) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT INTO prefs (title_id, voice, quality, season, updated, release)\n"
      "\tVALUES (?, '', '', 0, ?, ?) ON CONFLICT (title_id) DO UPDATE SET release = "
      "excluded.release");
  if (!st) return fail(st.error());
  st->bind(1, title_id).bind(2, now_unix()).bind(3, release);
  if (auto s = st->run(); !s) return fail(wrap("saving the release", s.error()));
  return {};
}

std::optional<Progress> Store::get_progress(const Context& ctx, const std::string& title_id) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare(fmt::format("SELECT {} FROM progress WHERE title_id = ?", kColumns));
  if (!st) return std::nullopt;
  st->bind(1, title_id);
  return scan_one(*st);
}

std::vector<Progress> Store::episodes(const Context& ctx, const std::string& title_id) {
  auto db = pool_->get(ctx);
  if (!db) return {};
  auto st = (*db)->prepare(fmt::format("SELECT {} FROM episodes WHERE title_id = ?", kColumns));
  if (!st) return {};
  st->bind(1, title_id);
  return scan_all(*st);
}

std::optional<Progress> Store::for_file(const Context& ctx, const std::string& hash, int file) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare(fmt::format(
      "SELECT {} FROM episodes WHERE hash = ? AND file = ? ORDER BY updated DESC LIMIT 1",
      kColumns));
  if (!st) return std::nullopt;
  st->bind(1, hash).bind(2, file);
  return scan_one(*st);
}

Outcome Store::set_progress(const Context& ctx, const Progress& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  const int64_t now = now_unix();
  auto saved = sql::savepoint(**db, [&]() -> Outcome {
    for (const char* table : {"episodes", "progress"}) {
      auto st = (*db)->prepare(
          fmt::format("INSERT OR REPLACE INTO {} ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      table, kColumns));
      if (!st) return fail(st.error());
      if (auto s = bind_run(*st, p, now); !s) return s;
    }
    return {};
  });
  if (!saved) return fail(wrap("saving progress", saved.error()));
  return {};
}

std::vector<Progress> Store::recent(const Context& ctx, int limit) {
  auto db = pool_->get(ctx);
  if (!db) return {};
  auto st = (*db)->prepare(
      fmt::format("SELECT {} FROM progress ORDER BY updated DESC LIMIT ?", kColumns));
  if (!st) return {};
  st->bind(1, limit);
  return scan_all(*st);
}

Outcome Store::remember_torrent(const Context& ctx, const OpenedTorrent& t) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT OR REPLACE INTO torrents (hash, name, magnet, file, updated) VALUES (?, ?, ?, ?, ?)");
  if (!st) return fail(st.error());
  st->bind(1, t.hash).bind(2, t.name).bind(3, t.magnet);
  if (t.file.empty())
    st->bind_null(4);
  else
    st->bind_blob(4, t.file);
  st->bind(5, now_unix());
  if (auto ran = st->run(); !ran) return ran;
  // The kept ones are those whose progress a screen shows, and the newest
  // others: a viewer who opens many releases does not grow the file forever.
  auto prune = (*db)->prepare(
      "DELETE FROM torrents WHERE hash NOT IN (SELECT hash FROM torrents ORDER BY updated DESC, "
      "rowid DESC LIMIT ?) AND ? || hash NOT IN (SELECT title_id FROM progress)");
  if (!prune) return fail(prune.error());
  prune->bind(1, kKeptTorrents).bind(2, kTorrentTitlePrefix);
  return prune->run();
}

std::optional<OpenedTorrent> Store::opened_torrent(const Context& ctx, const std::string& hash) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare("SELECT hash, name, magnet, file FROM torrents WHERE hash = ?");
  if (!st) return std::nullopt;
  st->bind(1, hash);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return OpenedTorrent{st->text(0), st->text(1), st->text(2), st->blob(3)};
}

std::optional<std::string> Store::torrent_name(const Context& ctx, const std::string& hash) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare("SELECT name FROM torrents WHERE hash = ?");
  if (!st) return std::nullopt;
  st->bind(1, hash);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return st->text(0);
}

}  // namespace lanto::state

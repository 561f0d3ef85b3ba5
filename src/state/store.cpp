#include "state/store.hpp"

#include <ctime>

#include "base/paths.hpp"

namespace lanto::state {

namespace {

constexpr const char* kSchema =
    "\nPRAGMA journal_mode = WAL;\nCREATE TABLE IF NOT EXISTS prefs (\n\ttitle_id TEXT PRIMARY KEY, voice TEXT, quality "
    "TEXT, season INTEGER, updated INTEGER\n);\nCREATE TABLE IF NOT EXISTS progress (\n\ttitle_id TEXT PRIMARY KEY, hash "
    "TEXT, file INTEGER, season INTEGER, episode INTEGER,\n\tposition REAL, duration REAL, finished INTEGER, updated "
    "INTEGER\n);\n";

constexpr const char* kProgressColumns =
    "SELECT title_id, hash, file, season, episode, position, duration, finished, updated\n\t\tFROM progress ";

int64_t now_unix() { return static_cast<int64_t>(std::time(nullptr)); }

Progress scanProgress(const sql::Stmt& st) {
  Progress p;
  p.TitleID = st.text(0);
  p.Hash = st.text(1);
  p.File = static_cast<int>(st.integer(2));
  p.Season = static_cast<int>(st.integer(3));
  p.Episode = static_cast<int>(st.integer(4));
  p.Position = st.real(5);
  p.Duration = st.real(6);
  p.Finished = st.integer(7) != 0;
  p.Updated = st.integer(8);
  return p;
}

}  // namespace

std::string Store::default_folder() { return paths::program_config_dir(); }

Result<std::unique_ptr<Store>> Store::Open(const std::string& folder) {
  if (auto made = paths::make_dirs(folder, 0755); !made) return fail(made.error());
  auto pool = sql::Pool::open(paths::join(folder, "state.db"), 2);
  if (!pool) return fail(pool.error());
  {
    auto db = (*pool)->get(Context::background());
    if (!db) return fail(db.error());
    if (auto s = (*db)->exec(kSchema); !s) return fail(wrap("state schema", s.error()));
  }
  std::unique_ptr<Store> st(new Store());
  st->pool_ = std::move(*pool);
  return st;
}

Prefs Store::GetPrefs(const Context& ctx, const std::string& title_id) {
  Prefs p;
  auto db = pool_->get(ctx);
  if (!db) return p;
  auto st = (*db)->prepare("SELECT voice, quality, season FROM prefs WHERE title_id = ?");
  if (!st) return p;
  st->bind(1, title_id);
  auto row = st->step();
  if (row && *row) p = {st->text(0), st->text(1), static_cast<int>(st->integer(2))};
  return p;
}

Outcome Store::SetPrefs(const Context& ctx, const std::string& title_id, const Prefs& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare("INSERT OR REPLACE INTO prefs (title_id, voice, quality, season, updated)\n\t\tVALUES (?, ?, ?, ?, ?)");
  if (!st) return fail(st.error());
  st->bind(1, title_id).bind(2, p.Voice).bind(3, p.Quality).bind(4, p.Season).bind(5, now_unix());
  return st->run();
}

std::optional<Progress> Store::GetProgress(const Context& ctx, const std::string& title_id) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare(std::string(kProgressColumns) + "WHERE title_id = ?");
  if (!st) return std::nullopt;
  st->bind(1, title_id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return scanProgress(*st);
}

Outcome Store::SetProgress(const Context& ctx, const Progress& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT OR REPLACE INTO progress\n\t\t(title_id, hash, file, season, episode, position, duration, finished, "
      "updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return fail(st.error());
  st->bind(1, p.TitleID).bind(2, p.Hash).bind(3, p.File).bind(4, p.Season).bind(5, p.Episode);
  st->bind(6, p.Position).bind(7, p.Duration).bind(8, p.Finished ? 1 : 0).bind(9, now_unix());
  return st->run();
}

std::vector<Progress> Store::Recent(const Context& ctx, int limit) {
  std::vector<Progress> out;
  auto db = pool_->get(ctx);
  if (!db) return out;
  auto st = (*db)->prepare(std::string(kProgressColumns) + "ORDER BY updated DESC LIMIT ?");
  if (!st) return out;
  st->bind(1, limit);
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;  // query errors end the list quietly
    out.push_back(scanProgress(*st));
  }
  return out;
}

}  // namespace lanto::state

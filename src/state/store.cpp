#include "state/store.hpp"

#include <ctime>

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

constexpr const char* kProgressColumns =
    "SELECT title_id, hash, file, season, episode, position, duration, finished, updated\n\t\tFROM "
    "progress ";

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
  return p;
}

}  // namespace

std::string Store::default_folder() {
  return paths::program_config_dir();
}

Result<std::unique_ptr<Store>> Store::open(const std::string& folder) {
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

Prefs Store::get_prefs(const Context& ctx, const std::string& title_id) {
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

Outcome Store::set_prefs(const Context& ctx, const std::string& title_id, const Prefs& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT OR REPLACE INTO prefs (title_id, voice, quality, season, updated)\n\t\tVALUES (?, ?, "
      "?, ?, ?)");
  if (!st) return fail(st.error());
  st->bind(1, title_id).bind(2, p.voice).bind(3, p.quality).bind(4, p.season).bind(5, now_unix());
  if (auto s = st->run(); !s) return fail(wrap("saving the choice", s.error()));
  return {};
}

std::optional<Progress> Store::get_progress(const Context& ctx, const std::string& title_id) {
  auto db = pool_->get(ctx);
  if (!db) return std::nullopt;
  auto st = (*db)->prepare(std::string(kProgressColumns) + "WHERE title_id = ?");
  if (!st) return std::nullopt;
  st->bind(1, title_id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return scan_progress(*st);
}

Outcome Store::set_progress(const Context& ctx, const Progress& p) {
  auto db = pool_->get(ctx);
  if (!db) return fail(db.error());
  auto st = (*db)->prepare(
      "INSERT OR REPLACE INTO progress\n\t\t(title_id, hash, file, season, episode, position, "
      "duration, finished, "
      "updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return fail(st.error());
  st->bind(1, p.title_id).bind(2, p.hash).bind(3, p.file).bind(4, p.season).bind(5, p.episode);
  st->bind(6, p.position).bind(7, p.duration).bind(8, p.finished ? 1 : 0).bind(9, now_unix());
  if (auto s = st->run(); !s) return fail(wrap("saving progress", s.error()));
  return {};
}

std::vector<Progress> Store::recent(const Context& ctx, int limit) {
  std::vector<Progress> out;
  auto db = pool_->get(ctx);
  if (!db) return out;
  auto st = (*db)->prepare(std::string(kProgressColumns) + "ORDER BY updated DESC LIMIT ?");
  if (!st) return out;
  st->bind(1, limit);
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;  // query errors end the list quietly
    out.push_back(scan_progress(*st));
  }
  return out;
}

}  // namespace lanto::state

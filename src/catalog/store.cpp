#include "catalog/store.hpp"

#include "catalog/normalize.hpp"

namespace lanto::catalog {

Result<Writer> Writer::prepare(sql::Db& db) {
  auto fts_del =
      db.prepare("DELETE FROM titles_fts WHERE rowid = (SELECT rowid FROM titles WHERE id = ?)");
  if (!fts_del) return fail(fts_del.error());
  auto ins = db.prepare(
      "INSERT OR REPLACE INTO titles (id, kind, title, original, year, poster, backdrop, rating, "
      "votes, genres, pop, "
      "overview) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!ins) return fail(ins.error());
  auto fts_ins = db.prepare("INSERT INTO titles_fts (rowid, name) VALUES (?, ?)");
  if (!fts_ins) return fail(fts_ins.error());
  auto del = db.prepare("DELETE FROM titles WHERE id = ?");
  if (!del) return fail(del.error());
  return Writer(db, std::move(*fts_del), std::move(*ins), std::move(*fts_ins), std::move(*del));
}

namespace {
// Runs a bound statement and readies it for the next use.
Outcome run_once(sql::Stmt& st) {
  auto r = st.run();
  (void)st.reset();
  return r;
}
}  // namespace

Outcome Writer::upsert(const Title& t) {
  fts_del_.bind(1, t.ID);
  if (auto s = run_once(fts_del_); !s) return s;
  ins_.bind(1, t.ID)
      .bind(2, t.Kind)
      .bind(3, t.Name)
      .bind(4, t.Original)
      .bind(5, t.Year)
      .bind(6, t.Poster);
  ins_.bind(7, t.Backdrop)
      .bind(8, t.Rating)
      .bind(9, t.Votes)
      .bind(10, join_genres(t.Genres))
      .bind(11, t.Pop);
  ins_.bind(12, t.Overview);
  if (auto s = run_once(ins_); !s) return s;
  std::string name = t.Original.empty() ? Normalize(t.Name) : Normalize(t.Name + " " + t.Original);
  fts_ins_.bind(1, db_.last_insert_rowid()).bind(2, name);
  return run_once(fts_ins_);
}

Outcome Writer::remove(const std::string& id) {
  fts_del_.bind(1, id);
  if (auto s = run_once(fts_del_); !s) return s;
  del_.bind(1, id);
  return run_once(del_);
}

Outcome setShelves(sql::Db& db, const std::vector<Shelf>& shelves) {
  if (auto s = db.exec("DELETE FROM shelves"); !s) return s;
  auto st = db.prepare("INSERT INTO shelves (pos, id, name, ids) VALUES (?, ?, ?, ?)");
  if (!st) return fail(st.error());
  for (size_t i = 0; i < shelves.size(); ++i) {
    JsonWriter ids;
    ids.value(shelves[i].IDs);
    st->bind(1, static_cast<int64_t>(i))
        .bind(2, shelves[i].ID)
        .bind(3, shelves[i].Name)
        .bind(4, ids.str());
    if (auto s = run_once(*st); !s) return s;
  }
  return {};
}

Outcome setMeta(sql::Db& db, const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto st = db.prepare("INSERT OR REPLACE INTO meta (k, v) VALUES (?, ?)");
  if (!st) return fail(st.error());
  for (const auto& [k, v] : pairs) {
    st->bind(1, k).bind(2, v);
    if (auto s = run_once(*st); !s) return s;
  }
  return {};
}

std::string meta(sql::Db& db, const std::string& key) {
  auto st = db.prepare("SELECT v FROM meta WHERE k = ?");
  if (!st) return "";
  st->bind(1, key);
  auto row = st->step();
  return row && *row ? st->text(0) : "";
}

std::string join_genres(const std::vector<std::string>& genres) {
  std::string out;
  for (const auto& g : genres) {
    if (!out.empty()) out += ',';
    out += g;
  }
  return out;
}

}  // namespace lanto::catalog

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
  fts_del_.bind(1, t.id);
  if (auto s = run_once(fts_del_); !s) return s;
  ins_.bind(1, t.id)
      .bind(2, kind_text(t.kind))
      .bind(3, t.name)
      .bind(4, t.original)
      .bind(5, t.year)
      .bind(6, t.poster);
  ins_.bind(7, t.backdrop)
      .bind(8, t.rating)
      .bind(9, t.votes)
      .bind(10, join_genres(t.genres))
      .bind(11, t.pop);
  ins_.bind(12, t.overview);
  if (auto s = run_once(ins_); !s) return s;
  std::string name = t.original.empty() ? normalize(t.name) : normalize(t.name + " " + t.original);
  fts_ins_.bind(1, db_.last_insert_rowid()).bind(2, name);
  return run_once(fts_ins_);
}

Outcome Writer::remove(const std::string& id) {
  fts_del_.bind(1, id);
  if (auto s = run_once(fts_del_); !s) return s;
  del_.bind(1, id);
  return run_once(del_);
}

Outcome set_shelves(sql::Db& db, const std::vector<Shelf>& shelves) {
  if (auto s = db.exec("DELETE FROM shelves"); !s) return s;
  auto st = db.prepare("INSERT INTO shelves (pos, id, name, ids) VALUES (?, ?, ?, ?)");
  if (!st) return fail(st.error());
  for (size_t i = 0; i < shelves.size(); ++i) {
    JsonWriter ids;
    ids.value(shelves[i].ids);
    st->bind(1, static_cast<int64_t>(i))
        .bind(2, shelves[i].id)
        .bind(3, shelves[i].name)
        .bind(4, ids.str());
    if (auto s = run_once(*st); !s) return s;
  }
  return {};
}

Outcome set_meta(sql::Db& db, const std::vector<std::pair<std::string, std::string>>& pairs) {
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

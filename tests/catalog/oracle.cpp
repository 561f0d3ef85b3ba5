/*
 * Answers the catalog's home, search, browse and genre queries straight from the database, so that
 * tests can compare them with the catalog's own answers. Search and browse leave filtering and
 * ordering to SQL, while home and genres read plain rows and do the rest in C++. Everything works
 * on the connection passed in and keeps no state between calls. A statement that cannot be
 * prepared gives an empty result, or no value for home.
 */
#include "oracle.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "catalog/normalize.hpp"
#include "catalog/rows.hpp"

namespace lanto::catalog::oracle {

namespace {

// Each name of a ", "-separated column list with "alias." in front.
std::string prefixed(const std::string& alias, std::string_view columns) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t comma = columns.find(", ", start);
    if (!out.empty()) out += ", ";
    // For the last name comma is npos, so the length is huge and substr cuts it at the end of the
    // text. With alias "t", "id, name" becomes "t.id, t.name".
    out += alias + "." + std::string(columns.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 2;
  }
  return out;
}

// Reads until the rows run out. A failing step ends the loop too, and the rows read so far are
// returned.
std::vector<Title> scan_all(sql::Stmt& st) {
  std::vector<Title> out;
  for (;;) {
    auto row = st.step();
    if (!row || !*row) break;
    out.push_back(scan_title(st));
  }
  return out;
}

// One lookup per id keeps the order of the list, which a single IN query would not promise.
// Unknown ids are skipped and do not count towards the limit, and an id listed twice gives its
// title twice.
std::vector<Title> by_ids(sql::Db& db, const std::vector<std::string>& ids, size_t limit) {
  std::vector<Title> out;
  auto st = db.prepare(std::string("SELECT ") + kListColumns + " FROM titles WHERE id = ?");
  if (!st) return out;
  for (const auto& id : ids) {
    if (out.size() >= limit) break;
    st->bind(1, id);
    auto row = st->step();
    if (!row) break;
    if (*row) out.push_back(scan_title(*st));
    (void)st->reset();
  }
  return out;
}

// Popularity is weighted by the square of the rating and damped below 500 votes; anime counts as
// having 500. Popularity 3, rating 8.4 and 250 votes give 3 × 0.7056 × 0.5 ≈ 1.06. The text
// carries its own DESC, so it goes into ORDER BY as it stands.
constexpr const char* kScore =
    "pop * (rating * rating / 100.0) * MIN(1.0, (CASE WHEN kind = 'anime' THEN 500 ELSE votes END) "
    "/ 500.0) DESC";

}  // namespace

std::optional<std::vector<ShelfView>> home(sql::Db& db, int limit) {
  auto st = db.prepare("SELECT id, name, ids FROM shelves ORDER BY pos");
  if (!st) return std::nullopt;
  std::vector<ShelfView> out;
  std::set<std::string> shown;  // a title only on the first shelf that holds it
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    ShelfView v{st->text(0), st->text(1), {}};
    // All ids are fetched without a limit, because titles already shown are passed over and later
    // ones take their places.
    for (Title& t : by_ids(db, decode_ids(st->text(2)), SIZE_MAX)) {
      // This check comes before the insert, so a title cut off by the limit is not marked as shown
      // and can still appear on a later shelf. A negative limit is raised to 0 first, as the cast
      // would turn it into a huge number.
      if (v.titles.size() >= static_cast<size_t>(std::max(limit, 0))) break;
      if (shown.insert(t.id).second) v.titles.push_back(std::move(t));
    }
    if (!v.titles.empty()) out.push_back(std::move(v));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

// A normalized text as a full-text query: every word a quoted prefix
// ("город" "те" -> "\"город\"* \"те\"*").
std::string prefix_query(const std::string& norm) {
  // Expects a normalized text that is not empty, with single spaces between words. Normalizing has
  // removed quotes, so no word can end its own quoting, and FTS5 reads the space between terms as
  // AND.
  std::string match;
  size_t start = 0;
  for (;;) {
    size_t sp = norm.find(' ', start);
    if (!match.empty()) match += ' ';
    match += '"' + norm.substr(start, sp - start) + "\"*";
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return match;
}

}  // namespace

std::vector<Title> search(sql::Db& db, std::string_view text, int limit) {
  std::string norm = normalize(text);
  if (norm.empty()) return {};
  std::string match = prefix_query(norm);
  // Names that begin with the whole query come first, then the more popular. SQLite treats a
  // negative LIMIT as no limit.
  auto st =
      db.prepare("SELECT " + prefixed("t", kListColumns) +
                 " FROM titles_fts f JOIN titles t ON t.rowid = f.rowid WHERE titles_fts MATCH ? "
                 "ORDER BY instr(f.name, ?) = 1 DESC, t.pop DESC LIMIT ?");
  if (!st) return {};
  st->bind(1, match).bind(2, norm).bind(3, limit);
  return scan_all(*st);
}

std::vector<Title> browse(sql::Db& db, const BrowseQuery& q) {
  // The constant condition keeps the WHERE clause valid when no filter is set.
  std::vector<std::string> conds{"1"};
  if (!q.kind.empty()) conds.push_back("kind = ?");
  // Commas around both the list and the name make whole names match: "драм" does not find
  // ",драма,". LIKE still reads % and _ in the genre as wildcards and ignores ASCII case.
  if (!q.genre.empty()) conds.push_back("(',' || genres || ',') LIKE ?");
  if (q.year > 0) conds.push_back("year >= ?");
  if (q.rating > 0) conds.push_back("rating >= ? AND (votes >= 300 OR kind = 'anime')");
  std::string order;
  if (q.sort == "rating") {
    order = "rating DESC";
    // The rating filter already brings this vote condition along, so it is added here when that
    // filter is off.
    if (q.rating == 0) conds.push_back("(votes >= 300 OR kind = 'anime')");
  } else if (q.sort == "year") {
    order = std::string("year DESC, ") + kScore;
  } else {
    order = kScore;
  }
  std::string where;
  for (const auto& c : conds) where += (where.empty() ? "" : " AND ") + c;
  auto st = db.prepare(std::string("SELECT ") + kListColumns + " FROM titles WHERE " + where +
                       " ORDER BY " + order + " LIMIT ? OFFSET ?");
  if (!st) return {};
  // Values are bound in the order their conditions were added above. The vote conditions have no
  // placeholder and take no number.
  int i = 1;
  if (!q.kind.empty()) st->bind(i++, q.kind);
  if (!q.genre.empty()) st->bind(i++, "%," + q.genre + ",%");
  if (q.year > 0) st->bind(i++, q.year);
  if (q.rating > 0) st->bind(i++, q.rating);
  st->bind(i, q.limit <= 0 ? int64_t{60} : q.limit);
  st->bind(i + 1, q.offset);
  return scan_all(*st);
}

std::vector<std::string> genres(sql::Db& db, const std::string& kind) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT genres FROM titles WHERE kind = ? AND genres != ''");
  if (!st) return out;
  st->bind(1, kind);
  // The map yields names in byte order and the stable sort keeps it among equal counts, so ties
  // come out the same each time.
  std::map<std::string, int64_t> counts;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    for (auto& g : split_genres(st->text(0))) ++counts[g];
  }
  std::vector<std::pair<std::string, int64_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (auto& [name, n] : sorted) out.push_back(std::move(name));
  return out;
}

}  // namespace lanto::catalog::oracle

/*
 * Copies the titles, shelves and full-text names out of SQLite once and answers list queries from
 * those copies. read() fills titles_ first, and a title's position there becomes the key shared by
 * rowids_, fts_names_, genre_field_, the genre bit vectors and the sorted orders, so one cannot be
 * changed without the others. browse() walks a presorted order and tests titles until its page is
 * full, home() resolves shelf ids through by_id_, and search() ranks the positions the name index
 * returns. Results are copies, and the finished index is handed out as const.
 */
#include "catalog/title_index.hpp"

#include <algorithm>
#include <numeric>

#include "catalog/fts_tokens.hpp"
#include "catalog/rows.hpp"
#include "catalog/store.hpp"

namespace lanto::catalog {

namespace {

// Judges a UTF-8 character by its first byte alone: 0xD0, which begins many Cyrillic letters,
// gives 2. Text cut off inside a character can push the caller's position past the end, so callers
// compare with "<", not "!=".
size_t char_len(unsigned char lead) {
  if (lead < 0xC0) return 1;  // ASCII, or a stray continuation byte
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Touches ASCII only; bytes of other letters pass unchanged, so Cyrillic case still counts in a
// comparison.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

// Titles that a rating ranking lists: enough votes to trust, or anime
// (whose vote counts are not comparable).
bool trusted(const Title& t) {
  return t.votes >= 300 || t.kind == TitleKind::anime;
}

}  // namespace

// Matches greedily and backtracks only to the latest "%". For "%bc" against "abbc", the "%" first
// takes nothing, then "a", then "ab", after which "bc" fits. Remembering one "%" is enough,
// because an earlier one has already found its shortest match and lengthening it gains nothing.
bool sql_like(std::string_view p, std::string_view t) {
  size_t pi = 0, ti = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '%') {
      star_p = ++pi;
      star_t = ti;
      continue;
    }
    if (pi < p.size() && p[pi] == '_') {
      ++pi;
      ti += char_len(static_cast<unsigned char>(t[ti]));
      continue;
    }
    if (pi < p.size() && fold(p[pi]) == fold(t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    // A mismatch, or a pattern used up while text remains, is final unless an earlier "%" can
    // absorb more text.
    if (star_p == std::string_view::npos) return false;
    // The "%" takes one more whole character, not one byte, so that a following "_" starts on a
    // character boundary.
    star_t += char_len(static_cast<unsigned char>(t[star_t]));
    ti = star_t;
    pi = star_p;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  // The text is used up, so only a remainder of "%" could match: "a%" accepts "a", "a_" does not.
  return pi == p.size();
}

// Popularity 40, rating 8 and 250 votes give 40 * 0.64 * 0.5 = 12.8; an anime with the same
// numbers gets the full vote weight and 25.6. Votes above 500 add nothing.
double browse_score(const Title& t) {
  double votes = t.kind == TitleKind::anime ? 500.0 : static_cast<double>(t.votes);
  return t.pop * (t.rating * t.rating / 100.0) * std::min(1.0, votes / 500.0);
}

// Any failed prepare or step abandons the half-built index and returns the error, so a caller gets
// a complete index or none.
Result<std::shared_ptr<const TitleIndex>> TitleIndex::read(sql::Db& db) {
  auto ix = std::make_shared<TitleIndex>();
  auto st =
      db.prepare(std::string("SELECT ") + kListColumns + ", rowid FROM titles ORDER BY rowid");
  if (!st) return fail(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Taken before the push_back below, size() is the position this title is about to get. A
    // repeated id would keep its first position, since emplace does not overwrite.
    ix->by_id_.emplace(st->text(0), static_cast<uint32_t>(ix->titles_.size()));
    ix->titles_.push_back(scan_title(*st));
    // Column 11 is the rowid appended after kListColumns, so this number has to follow any change
    // in that list's length.
    ix->rowids_.push_back(st->integer(11));
  }
  auto shelves = db.prepare("SELECT id, name, ids FROM shelves ORDER BY pos");
  if (!shelves) return fail(shelves.error());
  for (;;) {
    auto row = shelves->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    ix->shelves_.push_back({shelves->text(0), shelves->text(1), decode_ids(shelves->text(2))});
  }
  // Has to come after the title loop: it sizes fts_names_ by titles_ and finds positions through
  // rowids_.
  if (auto names = ix->read_names(db); !names) return fail(names.error());

  size_t n = ix->titles_.size();
  std::vector<double> score(n);
  std::map<std::string, std::map<std::string, int64_t>, std::less<>> counts;
  for (size_t i = 0; i < n; ++i) {
    const Title& t = ix->titles_[i];
    score[i] = browse_score(t);
    std::string joined = join_genres(t.genres);
    // The outer commas let a LIKE pattern for one genre match at the start and end of the list
    // too: "a,b" becomes ",a,b,".
    ix->genre_field_.push_back("," + joined + ",");
    auto& of_kind = counts[std::string(kind_text(t.kind))];
    if (!joined.empty())
      for (const auto& g : t.genres) ++of_kind[g];
    for (const auto& g : t.genres) {
      auto& set = ix->with_genre_[folded(g)];
      // Allocates n false bits when a genre is first met and does nothing on later titles, as n is
      // fixed by now.
      set.resize(n);
      set[i] = true;
    }
  }
  // Stable sorts over rowid order: ties keep rowid order, as SQLite's sorter does.
  std::vector<uint32_t> all(n);
  std::iota(all.begin(), all.end(), 0u);
  ix->by_score_ = ix->by_rating_ = ix->by_year_ = all;
  std::stable_sort(ix->by_score_.begin(), ix->by_score_.end(),
                   [&](uint32_t a, uint32_t b) { return score[a] > score[b]; });
  std::stable_sort(ix->by_rating_.begin(), ix->by_rating_.end(), [&](uint32_t a, uint32_t b) {
    return ix->titles_[a].rating > ix->titles_[b].rating;
  });
  // Titles of the same year fall back to the browse score, and only then to rowid order.
  std::stable_sort(ix->by_year_.begin(), ix->by_year_.end(), [&](uint32_t a, uint32_t b) {
    const Title& x = ix->titles_[a];
    const Title& y = ix->titles_[b];
    if (x.year != y.year) return x.year > y.year;
    return score[a] > score[b];
  });
  for (auto& [kind, by_name] : counts) {
    // by_name is a sorted map, so the names start in byte order and the stable sort keeps that
    // order among equal counts: Action 5, Crime 7, Drama 5 becomes Crime, Action, Drama.
    std::vector<std::pair<std::string, int64_t>> sorted(by_name.begin(), by_name.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    auto& out = ix->genres_[kind];
    for (auto& [name, count] : sorted) out.push_back(std::move(name));
  }
  return std::shared_ptr<const TitleIndex>(std::move(ix));
}

// With a limit of 2, shelves [1,2,3] and [2,4,5] show 1,2 and 4,5. Title 3 was cut by the limit
// and not marked as shown, so a later shelf may still show it. A limit of zero or less leaves
// every shelf empty and the result absent.
std::optional<std::vector<ShelfView>> TitleIndex::home(int limit) const {
  size_t most = static_cast<size_t>(std::max(limit, 0));
  std::vector<ShelfView> out;
  // A title shows on the first shelf that holds it; later shelves fill up
  // from their further titles instead of repeating it.
  std::vector<bool> shown(titles_.size());
  for (const auto& s : shelves_) {
    ShelfView v{s.id, s.name, {}};
    for (const auto& id : s.ids) {
      if (v.titles.size() >= most) break;
      auto it = by_id_.find(id);
      // Ids without a title and titles already shown are passed over without using up the limit.
      if (it == by_id_.end() || shown[it->second]) continue;
      shown[it->second] = true;
      v.titles.push_back(titles_[it->second]);
    }
    if (!v.titles.empty()) out.push_back(std::move(v));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The result refers to q and may point into with_genre_, so it must not outlive either.
TitleIndex::Filter TitleIndex::filter(const BrowseQuery& q, bool rated_only) const {
  Filter f{q, rated_only, nullptr, {}};
  if (q.genre.empty()) return f;
  // Genres hold no commas: ",<name>," is somewhere in ",a,b," exactly when
  // one genre is that name (ASCII letters in either case). Wildcards and
  // commas take SQL's LIKE itself.
  if (q.genre.find_first_of("%_,") == std::string::npos) {
    // An unknown genre needs a set that holds nothing, because a null with_genre means no genre
    // condition at all.
    static const std::vector<bool> kNone;
    auto it = with_genre_.find(folded(q.genre));
    f.with_genre = it == with_genre_.end() ? &kNone : &it->second;
  } else {
    f.genre_like = "%," + q.genre + ",%";
  }
  return f;
}

bool TitleIndex::matches(uint32_t i, const Filter& f) const {
  const Title& t = titles_[i];
  const BrowseQuery& q = f.q;
  if (!q.kind.empty() && kind_text(t.kind) != q.kind) return false;
  // The size check comes first because the set for an unknown genre has no bits to read.
  if (f.with_genre && (i >= f.with_genre->size() || !(*f.with_genre)[i])) return false;
  if (!f.genre_like.empty() && !sql_like(f.genre_like, genre_field_[i])) return false;
  if (q.year > 0 && t.year < q.year) return false;
  // A minimum rating also brings in the vote rule: at 7, a movie rated 8.1 with 120 votes is left
  // out, while an anime with the same numbers stays.
  if (q.rating > 0 && (t.rating < q.rating || !trusted(t))) return false;
  if (f.rated_only && !trusted(t)) return false;
  return true;
}

std::vector<Title> TitleIndex::browse(const BrowseQuery& q) const {
  const std::vector<uint32_t>* order = &by_score_;
  bool rated_only = false;
  if (q.sort == "rating") {
    order = &by_rating_;
    // Needed only without a minimum, since a positive q.rating already makes matches() apply the
    // vote rule.
    rated_only = q.rating == 0;
  } else if (q.sort == "year") {
    order = &by_year_;
  }
  Filter f = filter(q, rated_only);
  // The offset counts titles that pass the filter, not positions in the order, so pages of one
  // query join without gaps or repeats while the index is the same. A negative offset starts at
  // the first match.
  int64_t skip = std::max<int64_t>(q.offset, 0);
  size_t want = static_cast<size_t>(q.limit <= 0 ? 60 : q.limit);
  std::vector<Title> out;
  for (uint32_t i : *order) {
    if (out.size() >= want) break;
    if (!matches(i, f)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    out.push_back(titles_[i]);
  }
  return out;
}

std::vector<std::string> TitleIndex::genres(std::string_view kind) const {
  auto it = genres_.find(kind);
  return it == genres_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<Title> TitleIndex::search(const std::vector<std::vector<std::string>>& phrases,
                                      std::string_view norm, int limit) const {
  std::vector<uint32_t> hits = names_.match(phrases);
  // Names that begin with the query first, then by popularity, ties in
  // rowid order (the order of hits): a total order, so only the page is sorted.
  struct Key {
    bool starts;
    double pop;
    uint32_t at;
  };
  std::vector<Key> keys;
  keys.reserve(hits.size());
  for (uint32_t i : hits) keys.push_back({fts_names_[i].starts_with(norm), titles_[i].pop, i});
  auto before = [](const Key& a, const Key& b) {
    if (a.starts != b.starts) return a.starts;
    if (a.pop != b.pop) return a.pop > b.pop;
    return a.at < b.at;
  };
  // Bounds the page by the number of hits, so partial_sort's middle iterator cannot pass the end.
  size_t n = limit < 0 ? keys.size() : std::min(keys.size(), static_cast<size_t>(limit));
  std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys.end(),
                    before);
  std::vector<Title> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(titles_[keys[i].at]);
  return out;
}

// Each text lands at its title's position. A title without an index row keeps an empty name, so
// the positions given to NameIndex still line up with titles_.
Outcome TitleIndex::read_names(sql::Db& db) {
  fts_names_.assign(titles_.size(), {});
  auto st = db.prepare("SELECT rowid, name FROM titles_fts");
  if (!st) return fail(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // The binary search relies on rowids_ ascending, which the ORDER BY in read() provides. An
    // index row whose rowid has no title is ignored.
    auto it = std::lower_bound(rowids_.begin(), rowids_.end(), st->integer(0));
    if (it != rowids_.end() && *it == st->integer(0))
      fts_names_[static_cast<size_t>(it - rowids_.begin())] = st->text(1);
  }
  // These views point into fts_names_, so its strings must stay unchanged until the tokens are
  // made.
  std::vector<std::string_view> texts(fts_names_.begin(), fts_names_.end());
  auto tokens = fts_tokens(db, texts, /*query=*/false);
  if (!tokens) return fail(tokens.error());
  names_ = NameIndex(*tokens);
  return {};
}

}  // namespace lanto::catalog

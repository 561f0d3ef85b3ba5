// The in-memory index against the SQL it replaced, over many random queries
// on a random catalog full of ties (equal ratings, popularity and years),
// before and after a delta.
#include <gtest/gtest.h>

#include <random>

#include "catalog/title_index.hpp"
#include "fixture.hpp"
#include "oracle.hpp"

namespace lanto::catalog {
namespace {

// The list must not be empty, since size() - 1 would wrap around. The result is a reference into
// the list, so callers that pass a temporary have to copy the value within the same expression.
template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// Several words begin alike, such as "город" and "городок" or "те" and "тень", so one prefix finds
// many titles and the order among them is put to the test.
const std::vector<std::string> kWords = {"город",   "городок", "тень",   "те",  "зима", "зимний",
                                         "Матрица", "Ёлки",    "звезда", "war", "Star", "stars",
                                         "ночь",    "Ночной",  "дом",    "о",   "2",    "Amélie"};
// Search texts beside the words: diacritics the index folds, case, a letter
// the index does not keep, words split by punctuation.
const std::vector<std::string> kSearches = {
    "amé",       "ame", "AMÉLIE", "é", "\u02b0", "зима \u02b0", "ёлк",     "елки",
    "star wars", "ст",  "2 з",    "-", "зи-ма",  "o'",          "город те"};
// "драма_2" begins with another genre and holds a LIKE wildcard, and "Sci-Fi" has case that LIKE
// ignores.
const std::vector<std::string> kGenres = {"драма", "комедия",    "боевик", "Sci-Fi",
                                          "ужасы", "фантастика", "драма_2"};

Title random_title(std::mt19937& rng, const std::string& id) {
  auto words = [&](int most) {
    std::string out;
    int n = std::uniform_int_distribution<int>(1, most)(rng);
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + pick(rng, kWords);
    return out;
  };
  // Each value comes from a short list, which makes ties common among thousands of titles. The
  // votes 299, 300 and 301 lie on both sides of the 300 that the rating sort asks for. About one
  // title in three gets an original name.
  Title t = title(id, pick(rng, std::vector<std::string>{"movie", "tv", "anime"}), words(3),
                  rng() % 3 == 0 ? words(2) : "",
                  pick(rng, std::vector<int64_t>{0, 1975, 1999, 2010, 2020, 2024}),
                  pick(rng, std::vector<double>{0, 5.5, 6.1, 7.0, 7.3, 8.2}),
                  pick(rng, std::vector<int64_t>{0, 100, 299, 300, 301, 20000}),
                  pick(rng, std::vector<double>{0, 1.5, 3, 12.25, 80}));
  // Each genre is drawn on its own with a chance of one in four, so a title can have none or
  // several.
  for (const auto& g : kGenres)
    if (rng() % 4 == 0) t.genres.push_back(g);
  return t;
}

std::vector<Shelf> random_shelves(std::mt19937& rng, int titles) {
  std::vector<Shelf> out;
  for (int s = 0; s < 4; ++s) {
    Shelf sh{"s" + std::to_string(s), "Полка " + std::to_string(s), {}};
    // Ids run up to 20 past the given count, so some may name no title. The same id can also turn
    // up twice on a shelf or on several shelves.
    for (int i = 0; i < 40; ++i) sh.ids.push_back("x" + std::to_string(rng() % (titles + 20)));
    out.push_back(sh);
  }
  // Its one id belongs to no title, so this shelf must be missing from the answers.
  out.push_back({"empty", "Пусто", {"nobody"}});
  return out;
}

BrowseQuery random_browse(std::mt19937& rng) {
  BrowseQuery q;
  // Empty values are listed more than once so that a filter is often off and the others are seen
  // alone. "MOVIE" checks that the kind is matched with its case.
  q.kind = pick(rng, std::vector<std::string>{"", "", "movie", "tv", "anime", "MOVIE"});
  // "%" and "_рама" act as LIKE patterns, and the second finds "драма". "sci-fi" has to find
  // "Sci-Fi", while "драм" is no whole name and finds nothing.
  q.genre = pick(rng, std::vector<std::string>{"", "", "", "драма", "комедия", "Sci-Fi", "sci-fi",
                                               "%", "_рама", "драм", "драма_2", "фантастика"});
  q.year = pick(rng, std::vector<int64_t>{0, 0, 1990, 2020, -5});
  q.rating = pick(rng, std::vector<double>{0, 0, 6.1, 7.2});
  q.sort = pick(rng, std::vector<std::string>{"", "rating", "year", "pop"});
  // Zero and negative limits stand for 60, a negative offset for 0, and 100000 lies past the end
  // of the catalog.
  q.limit = pick(rng, std::vector<int64_t>{0, -1, 1, 20, 60, 500});
  q.offset = pick(rng, std::vector<int64_t>{0, 0, 5, 60, -3, 100000});
  return q;
}

std::string describe(const BrowseQuery& q) {
  return "kind=" + q.kind + " genre=" + q.genre + " year=" + std::to_string(q.year) +
         " rating=" + std::to_string(q.rating) + " sort=" + q.sort +
         " limit=" + std::to_string(q.limit) + " offset=" + std::to_string(q.offset);
}

std::vector<std::string> ids(const std::vector<Title>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.id);
  return out;
}

// Holds a catalog and a separate connection pool on the same database file. open() fills both from
// one snapshot, and compare_all() then puts the same questions to the catalog and to the SQL
// oracle, so it must run after open().
class TitleIndexTest : public ::testing::Test {
 protected:
  void open(const Snapshot& s) {
    gz_ = snapshot_gz(s);
    auto c = Catalog::open(Context::background(), {gz_, dir_.file("catalog.db")});
    ASSERT_TRUE(c) << c.error().text();
    cat_ = std::move(*c);
    // Opened after the catalog, which lays out the tables that the oracle reads.
    auto pool = sql::Pool::open(dir_.file("catalog.db"), 1);
    ASSERT_TRUE(pool);
    pool_ = std::move(*pool);
  }

  // Every kind of query, many times, each answer the same as the SQL one.
  void compare_all(std::mt19937& rng) {
    auto ctx = Context::background();
    auto db = pool_->get(ctx);
    ASSERT_TRUE(db);
    for (int i = 0; i < 600; ++i) {
      BrowseQuery q = random_browse(rng);
      // Ids are compared first because a wrong order shows up in a short message; the next line
      // compares the titles themselves.
      ASSERT_EQ(ids(cat_->browse(ctx, q)), ids(oracle::browse(**db, q))) << describe(q);
      ASSERT_EQ(cat_->browse(ctx, q), oracle::browse(**db, q)) << describe(q);
    }
    for (int i = 0; i < 300; ++i) {
      std::string text = rng() % 4 == 0 ? pick(rng, kSearches) : pick(rng, kWords);
      // The cut counts bytes and can split a letter: "город" is 10 bytes, and its half of 5 ends
      // inside the third letter. Broken UTF-8 is thus part of the comparison. At least one byte is
      // kept, so "2" does not become empty.
      if (rng() % 2) text = text.substr(0, std::max<size_t>(1, text.size() / 2));
      // Two bytes are one Cyrillic letter or two ASCII ones, which makes a very short second
      // prefix.
      if (rng() % 3 == 0) text += " " + pick(rng, kWords).substr(0, 2);
      int limit = pick(rng, std::vector<int>{60, 5, 0, -1});
      ASSERT_EQ(cat_->search(ctx, text, limit), oracle::search(**db, text, limit))
          << text << " limit " << limit;
    }
    for (int limit : {-1, 0, 1, 3, 30}) {
      auto got = cat_->home(ctx, limit);
      auto want = oracle::home(**db, limit);
      // Both sides have no value for limits of 0 and below, so presence is compared before either
      // is opened.
      ASSERT_EQ(got.has_value(), want.has_value()) << limit;
      if (!got) continue;
      ASSERT_EQ(got->size(), want->size());
      for (size_t s = 0; s < got->size(); ++s) {
        EXPECT_EQ((*got)[s].id, (*want)[s].id);
        EXPECT_EQ((*got)[s].titles, (*want)[s].titles) << (*got)[s].id << " limit " << limit;
      }
    }
    for (const char* kind : {"movie", "tv", "anime", "x"})
      EXPECT_EQ(cat_->genres(ctx, kind).value_or(std::vector<std::string>{"?"}),
                oracle::genres(**db, kind))
          << kind;
  }

  // Declared first and so destroyed last, after the catalog and the pool that use the file in it.
  testkit::TempDir dir_;
  std::string gz_;
  std::unique_ptr<Catalog> cat_;
  std::unique_ptr<sql::Pool> pool_;
};

// The second comparison is the one that covers updates: the oracle reads the changed file, so the
// catalog agrees with it only if apply() brought its in-memory answers up to date as well.
TEST_F(TitleIndexTest, AnswersAsTheSqlQueriesDidBeforeAndAfterADelta) {
  // A fixed seed makes a failure repeatable with the same build.
  std::mt19937 rng(20261216);
  Snapshot s;
  s.version = "2026-12-01T00:00";
  for (int i = 0; i < 3000; ++i) s.titles.push_back(random_title(rng, "x" + std::to_string(i)));
  s.shelves = random_shelves(rng, 3000);
  open(s);
  compare_all(rng);

  // A delta: changed and new titles (new rowids), removals, new shelves.
  std::vector<Title> upsert;
  // Upsert ids reach x3299 while the catalog ends at x2999, so roughly one in eleven is new and
  // the rest replace titles. Ids may repeat within a list or fall in both; the test expects no
  // particular outcome for those, just the same answers from both sides.
  std::vector<std::string> remove;
  for (int i = 0; i < 300; ++i)
    upsert.push_back(random_title(rng, "x" + std::to_string(rng() % 3300)));
  for (int i = 0; i < 100; ++i) remove.push_back("x" + std::to_string(rng() % 3000));
  ASSERT_TRUE(cat_->apply(Context::background(), s.version, "2026-12-02T00:00", upsert, remove,
                          random_shelves(rng, 3300)));
  compare_all(rng);
}

// An underscore takes one character, not one byte: "я" is two bytes and matches a single
// underscore, while "яя" does not. A percent sign takes any run, even an empty one, and case is
// ignored for ASCII letters alone.
TEST(SqlLike, MatchesAsSqlite) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"%,драма,%", ",комедия,драма,", true},
      {"%,драма,%", ",драма2,", false},
      {"%,sci-fi,%", ",Sci-Fi,", true},
      {"%,Драма,%", ",драма,", false},  // ASCII only
      {"%,_рама,%", ",драма,", true},
      {"%,_,%", ",я,", true},
      {"%,_,%", ",яя,", false},
      {"%", "", true},
      {"%%,%", "a,", true},
      {"a_c", "abc", true},
      {"a%c", "abbbbc", true},
      {"a%c", "abbbbd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sql_like(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace lanto::catalog

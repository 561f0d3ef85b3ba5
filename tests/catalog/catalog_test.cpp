/*
 * Checks the way from a gzipped JSON snapshot to an open catalog: text normalization, decoding,
 * the first layout of the database file, and deltas applied on top. The Apply tests start from a
 * catalog in a temporary cache folder, apply a delta, then look at the result through the catalog,
 * through a second connection to the same file, or after a reopen. They hold that a delta with the
 * right base survives a restart on the same snapshot, that a refused or failing one changes
 * nothing, and that a snapshot with another version drops it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.hpp"
#include "base/sqlite.hpp"
#include "catalog/decode.hpp"
#include "catalog/normalize.hpp"
#include "fixture.hpp"

namespace lanto::catalog {
namespace {

// Runs of anything that is not a letter or decimal digit become one space, with none left at
// either end, so a text of punctuation alone gives an empty string. Letters are lowered and ё
// becomes е, while other accents stay: "L'Été—Über" splits at the apostrophe and the dash into "l
// été über".
TEST(Normalize, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Ёлки-палки 2!", "елки палки 2"},
      {"  ...Матрица:   Перезагрузка!! ", "матрица перезагрузка"},
      {"ЁЖИК В ТУМАНЕ", "ежик в тумане"},
      {"L'Été—Über", "l été über"},              // Latin-1 letters kept and lowered
      {"ΑΘΉΝΑ", "αθήνα"},                        // Greek with a tonos
      {"進撃の巨人 (2013)", "進撃の巨人 2013"},  // CJK letters kept
      {"Ǆemal İstanbul", "ǆemal istanbul"},      // title case and dotted capital I
      {"a\xff"
       "b",
       "a b"},                 // an invalid byte separates
      {"١٢٣ abc", "١٢٣ abc"},  // Arabic-Indic digits are Nd
      {"x²½", "x"},            // No and superscripts are not Nd
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.want) << c.in;
}

// The unknown keys sit at both levels, "x" beside the titles and "zz" inside one, and "x" holds
// nested values, so skipping has to pass over a whole subtree. The null leaves the original name
// empty, the same as a missing key.
TEST(Decode, IgnoresUnknownKeysAndNulls) {
  Snapshot s;
  ASSERT_TRUE(decode_json(
      R"({"version":"v1","x":{"deep":[1,2]},"titles":[{"id":"m1","k":"movie","t":"A","o":null,
      "y":1999,"r":7.5,"v":10,"g":["драма"],"pop":1.5,"zz":true}],"shelves":[{"id":"s","name":"S","ids":["m1"]}]})",
      s));
  ASSERT_EQ(s.titles.size(), 1u);
  EXPECT_EQ(s.titles[0], title("m1", "movie", "A", "", 1999, 7.5, 10, 1.5, {"драма"}));
  EXPECT_EQ(s.shelves[0].ids, std::vector<std::string>{"m1"});
  // Writing it back gives the same keys, empty values left out.
  EXPECT_EQ(to_json_line(s.titles[0]),
            R"({"id":"m1","k":"movie","t":"A","y":1999,"r":7.5,"v":10,"g":["драма"],"pop":1.5})"
            "\n");
}

// A value of the wrong type is an error and is not converted: a numeric version and a quoted year
// both fail, as does JSON that ends early.
TEST(Decode, Errors) {
  Snapshot s;
  EXPECT_FALSE(decode_json(R"({"version":1})", s));
  EXPECT_FALSE(decode_json(R"({"titles":[{"y":"1999"}]})", s));
  EXPECT_FALSE(decode_json("{", s));
  // Every screen sorts titles by kind: only the three are taken.
  EXPECT_FALSE(decode_json(R"({"titles":[{"id":"c1","k":"cartoon","t":"C"}]})", s));
  auto bad = decode_gz("not gzip at all", s);
  ASSERT_FALSE(bad);
  // The text has to mention gzip, so that damaged compression can be told from bad JSON inside it.
  EXPECT_NE(bad.error().text().find("gzip"), std::string::npos);
}

TEST(Open, BadSnapshotStopsWithItsCause) {
  testkit::TempDir home;
  testkit::ScopedEnv cache{"XDG_CACHE_HOME", home.file("cache")};
  auto c = Catalog::open(Context::background(), {"garbage", ""});
  ASSERT_FALSE(c);
  // rfind with position 0 can match at the very start alone, which makes this a starts-with test.
  EXPECT_EQ(c.error().text().rfind("embedded catalog: ", 0), 0u) << c.error().text();
}

TEST(Open, FreshFolderIsLaidOut) {
  OpenCatalog oc;
  ASSERT_TRUE(oc.cat);
  struct stat st {};
  ASSERT_EQ(stat(oc.home.file("cache/lanto/catalog.db").c_str(), &st), 0);
  // This second stat overwrites st, so the mode checked next is the folder's and not the file's.
  EXPECT_EQ(stat(oc.home.file("cache/lanto").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(oc.cat->version(Context::background()), "2026-10-15T21:01");
  EXPECT_EQ(oc.cat->base(), "2026-10-15T21:01");
  auto m = oc.cat->get(Context::background(), "m1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->overview, "Хакер узнаёт правду о мире.");
  EXPECT_EQ(m->poster, "/matrix.jpg");
}

// With both variables given as nullopt, TMPDIR is the last place left to take the folder from. The
// tests that open a catalog set XDG_CACHE_HOME instead, which keeps them off the real cache.
TEST(Open, FallsBackToTmpdirWithoutCacheFolder) {
  testkit::TempDir tmp;
  testkit::ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
  testkit::ScopedEnv home{"HOME", std::nullopt};
  testkit::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  EXPECT_EQ(db_path(), tmp.file("lanto/catalog.db"));
}

// Counts index rows whose name matches, straight from the file.
int64_t fts_rows(const std::string& path, const std::string& match) {
  auto db = sql::Db::open(path);
  auto st = (*db)->prepare("SELECT count(*) FROM titles_fts WHERE titles_fts MATCH ?");
  // The text is bound as an FTS5 query, so a bare word counts whole tokens and not prefixes.
  // count(*) gives one row even when nothing matches, so a single step is enough.
  st->bind(1, match);
  (void)st->step();
  return st->integer(0);
}

// Reopening with the same snapshot must not lay the file out again, or the version would fall back
// to the snapshot's and m9 would be lost.
TEST(Apply, SecondStartKeepsAppliedDelta) {
  OpenCatalog oc;
  auto ctx = Context::background();
  ASSERT_TRUE(oc.cat->apply(ctx, oc.cat->base(), "2026-11-01T10:00",
                            {title("m9", "movie", "Дюна", "Dune", 2021)}, {}, {}));
  oc.reopen();
  EXPECT_EQ(oc.cat->version(ctx), "2026-11-01T10:00");
  EXPECT_TRUE(oc.cat->get(ctx, "m9"));
  // The shelves were kept: the delta had none.
  auto home = oc.cat->home(ctx, 30);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->size(), 2u);
}

TEST(Apply, NewSnapshotLaysOutAgainAndDropsDeltas) {
  OpenCatalog oc;
  auto ctx = Context::background();
  ASSERT_TRUE(oc.cat->apply(ctx, oc.cat->base(), "2026-11-01T10:00", {title("m9", "movie", "Дюна")},
                            {}, {}));
  // reopen() reads gz, so the new snapshot has to be in place before the call.
  oc.gz = snapshot_gz(small_snapshot("2026-12-01T00:00"));
  oc.reopen();
  EXPECT_EQ(oc.cat->version(ctx), "2026-12-01T00:00");
  // m9 came with the delta alone and is in neither snapshot, so finding it would mean old rows
  // outlived the new layout.
  EXPECT_FALSE(oc.cat->get(ctx, "m9"));
}

TEST(Apply, OtherBaseIsRefusedAndChangesNothing) {
  OpenCatalog oc;
  auto ctx = Context::background();
  // The delta carries both an upsert and a removal, so the checks below would notice either half
  // slipping through before the refusal.
  auto r = oc.cat->apply(ctx, "2020-01-01T00:00", "2026-11-01T10:00",
                         {title("m9", "movie", "Дюна")}, {"m1"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "delta is against 2020-01-01T00:00, catalog base is 2026-10-15T21:01");
  EXPECT_EQ(oc.cat->version(ctx), "2026-10-15T21:01");
  EXPECT_TRUE(oc.cat->get(ctx, "m1"));
  EXPECT_FALSE(oc.cat->get(ctx, "m9"));
}

TEST(Apply, UpsertReplacesRowAndIndexRemoveUnknownIsFine) {
  OpenCatalog oc;
  auto ctx = Context::background();
  auto renamed = title("m1", "movie", "Матрица (новая)", "The Matrix", 1999, 8.3, 26000, 90);
  // One delta takes every path: m1 is replaced, "nope" names no title and must not fail the call,
  // m3 is removed, and the shelf list is given anew.
  ASSERT_TRUE(oc.cat->apply(ctx, oc.cat->base(), "v2", {renamed}, {"nope", "m3"},
                            {{"new", "Новое", {"m1"}}}));
  auto hits = oc.cat->search(ctx, "матрица новая", 60);
  // Each word of the query has to match, so m2, which has "матрица" but not "новая", stays out.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, "Матрица (новая)");
  // If the old index row of m1 had been left behind, this count would be 3.
  EXPECT_EQ(fts_rows(oc.home.file("cache/lanto/catalog.db"), "matrix"), 2);  // m1 once, m2 once
  EXPECT_FALSE(oc.cat->get(ctx, "m3"));
  // The index row of a removed title has to go with it, since "елки" is how m3 was indexed.
  EXPECT_EQ(fts_rows(oc.home.file("cache/lanto/catalog.db"), "елки"), 0);
  auto home = oc.cat->home(ctx, 30);
  ASSERT_TRUE(home);
  // The snapshot had two shelves. One is left because the delta's shelves replace the whole list
  // and are not merged into it.
  ASSERT_EQ(home->size(), 1u);
  EXPECT_EQ((*home)[0].id, "new");
}

TEST(Apply, FailingStatementRollsTheWholeDeltaBack) {
  OpenCatalog oc;
  auto ctx = Context::background();
  // A title of an unknown kind is fine for SQLite; a NOT NULL column is not:
  // break the table so the second upsert fails after the first succeeded.
  {
    // The inner block closes this second connection before the delta is applied. The trigger is
    // stored in the file, so it also fires for the catalog's own connection.
    auto db = sql::Db::open(oc.home.file("cache/lanto/catalog.db"));
    ASSERT_TRUE(
        (*db)->exec("CREATE TRIGGER no_bad BEFORE INSERT ON titles WHEN NEW.id = 'bad' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  // m9 comes before "bad" on purpose. RAISE(ABORT) undoes just the statement that hit it, so m9
  // would stay in the table unless the whole transaction is rolled back.
  auto r = oc.cat->apply(ctx, oc.cat->base(), "v2",
                         {title("m9", "movie", "Дюна"), title("bad", "movie", "X")}, {"m1"},
                         {{"new", "Новое", {"m9"}}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("refused"), std::string::npos);
  EXPECT_EQ(oc.cat->version(ctx), "2026-10-15T21:01");
  // Removal, upsert and shelves are each looked at, since a partial rollback could leave any one
  // of them changed.
  EXPECT_TRUE(oc.cat->get(ctx, "m1"));
  EXPECT_FALSE(oc.cat->get(ctx, "m9"));
  EXPECT_EQ(oc.cat->home(ctx, 30)->size(), 2u);
}

TEST(Open, IndexesNormalizedTitleWithoutOriginal) {
  OpenCatalog oc;
  auto db = sql::Db::open(oc.home.file("cache/lanto/catalog.db"));
  // An index row and its title share a rowid, and this join is the one link between the two
  // tables.
  auto st = (*db)->prepare(
      "SELECT f.name FROM titles_fts f JOIN titles t ON t.rowid = f.rowid WHERE t.id = ?");
  st->bind(1, "m4");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "ежик в тумане");
  (void)st->reset();
  // SQLite refuses to bind to a statement that has been stepped and not reset, hence the reset
  // before the second lookup.
  st->bind(1, "m1");
  ASSERT_TRUE(*st->step());
  // Name and original are normalized and joined by one space. Without an original, as for m4
  // above, no trailing space is left.
  EXPECT_EQ(st->text(0), "матрица the matrix");
}

TEST(Open, BuiltInSnapshotDecodes) {
  Snapshot s;
  ASSERT_TRUE(decode_gz(embedded_snapshot(), s));
  EXPECT_FALSE(s.version.empty());
  EXPECT_FALSE(s.titles.empty());
  // The gzip header names the file.
  auto gz = embedded_snapshot();
  // The fixed part of a gzip header is 10 bytes, so the size is checked before byte 3 is read and
  // the name is cut out from offset 10.
  ASSERT_GT(gz.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(gz[3]) & 0x08, 0x08);  // FNAME
  // The length is given because the name is stored with its closing zero byte: 12 characters and
  // the zero make 13, and a plain literal would stop before the zero.
  EXPECT_EQ(std::string(gz.substr(10, 13)), std::string("catalog.json\0", 13));
}

// Every kind's browse page offers genres that filter something: the
// anime select once held only "Все жанры".
TEST(Open, BuiltInCatalogHasGenresForEveryKind) {
  Snapshot s;
  ASSERT_TRUE(decode_gz(embedded_snapshot(), s));
  // The decoded snapshot is packed again by the fixture, so the real data is opened in a temporary
  // folder.
  OpenCatalog oc(s);
  auto ctx = Context::background();
  for (const char* kind : {"movie", "tv", "anime"}) {
    auto genres = oc.cat->genres(ctx, kind);
    ASSERT_TRUE(genres) << kind;
    // This has to be an ASSERT, because back() below needs a list that is not empty.
    ASSERT_GE(genres->size(), 5u) << kind;
    // Genres come most common first, which makes the last one the rarest.
    BrowseQuery q{.kind = kind, .genre = genres->back()};  // the rarest still finds titles
    EXPECT_FALSE(oc.cat->browse(ctx, q).empty()) << kind << " " << genres->back();
  }
}

}  // namespace
}  // namespace lanto::catalog

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace lanto::catalog {
namespace {

std::vector<std::string> ids(const std::vector<Title>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.id);
  return out;
}

using V = std::vector<std::string>;

TEST(Search, FindsByEitherNameAnyCaseAndYo) {
  OpenCatalog oc;
  auto ctx = Context::background();
  EXPECT_EQ(ids(oc.cat->search(ctx, "Ёлки", 60)), V{"m3"});
  EXPECT_EQ(ids(oc.cat->search(ctx, "елки", 60)), V{"m3"});
  EXPECT_EQ(ids(oc.cat->search(ctx, "ЁЖИК", 60)), V{"m4"});
  EXPECT_EQ(ids(oc.cat->search(ctx, "shingeki KYO", 60)), V{"a1"});  // prefix of every word
  EXPECT_EQ(ids(oc.cat->search(ctx, "breaking", 60)), V{"t1"});
  EXPECT_EQ(ids(oc.cat->search(ctx, "матрица", 1)).size(), 1u);
  EXPECT_TRUE(oc.cat->search(ctx, "матрица 1999 нет", 60).empty());
}

TEST(Search, BeginsWithBeatsPopularity) {
  Snapshot s = small_snapshot();
  s.titles.push_back(title("m5", "movie", "Возвращение в Матрицу", "", 2030, 5, 100, 999));
  OpenCatalog oc(s);
  // m5 is by far the most popular but does not begin with the query.
  EXPECT_EQ(ids(oc.cat->search(Context::background(), "матриц", 60)), (V{"m1", "m2", "m5"}));
  EXPECT_EQ(ids(oc.cat->search(Context::background(), "матрица перезагрузка", 60)), V{"m2"});
}

TEST(Search, PunctuationOnlyFindsNothing) {
  OpenCatalog oc;
  // Nothing is left to match once punctuation is gone: no FTS5 query is built
  // (an empty or quote-only MATCH would be a syntax error, not an empty list).
  EXPECT_TRUE(oc.cat->search(Context::background(), "?!… — «»", 60).empty());
  EXPECT_TRUE(oc.cat->search(Context::background(), "\"*", 60).empty());
  EXPECT_TRUE(oc.cat->search(Context::background(), "   ", 60).empty());
}

TEST(Browse, Orders) {
  Snapshot s = small_snapshot();
  s.titles.push_back(title("m6", "movie", "Малоизвестный", "", 2003, 9.5, 299, 500));
  s.titles.push_back(
      title("a2", "anime", "Унесённые призраками", "Sen to Chihiro", 2001, 8.8, 0, 1));
  OpenCatalog oc(s);
  auto ctx = Context::background();
  struct Case {
    BrowseQuery q;
    V want;
  } cases[] = {
      // rating sort: m6 (299 votes) and m4 (250) left out, anime kept without votes
      {{.sort = "rating"}, {"t1", "a2", "a1", "m1", "m2", "m3"}},
      {{.rating = 7, .sort = "rating"}, {"t1", "a2", "a1", "m1", "m2"}},
      {{.kind = "movie", .rating = 8}, {"m1"}},
      // year sort: newest first, one year ordered by score (m2's 40 vs m6's 500 × 299/500 × 0.9)
      {{.kind = "movie", .year = 2003, .sort = "year"}, {"m3", "m6", "m2"}},
      {{.kind = "movie", .genre = "фантастика"}, {"m1", "m2"}},
      {{.kind = "movie", .genre = "фант"}, {}},  // whole names only
      {{.kind = "anime", .genre = "драма"}, {}},
      {{.kind = "tv", .limit = 1, .offset = 5}, {}},
      {{.kind = "movie", .limit = 2, .offset = 1}, {"m1", "m2"}},
      {{.kind = "movie", .offset = -3}, {"m6", "m1", "m2", "m3", "m4"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(oc.cat->browse(ctx, c.q)), c.want)
        << c.q.kind << " " << c.q.sort << " " << c.q.genre;
}

TEST(Browse, LimitZeroIsSixty) {
  Snapshot s;
  s.version = "v";
  for (int i = 0; i < 70; ++i)
    s.titles.push_back(title("m" + std::to_string(i), "movie", "T", "", 2000, 7, 500, i));
  OpenCatalog oc(s);
  EXPECT_EQ(oc.cat->browse(Context::background(), {}).size(), 60u);
  EXPECT_EQ(oc.cat->browse(Context::background(), {.limit = 65}).size(), 65u);
}

TEST(Home, LimitsUnknownIdsAndEmptyShelves) {
  Snapshot s = small_snapshot();
  s.shelves = {{"a", "А", {"x1", "m1", "x2", "m2", "m3", "m4"}},
               {"b", "Б", {"x3", "x4"}},
               {"c", "В", {"a1"}}};
  OpenCatalog oc(s);
  auto home = oc.cat->home(Context::background(), 2);
  ASSERT_TRUE(home);
  ASSERT_EQ(home->size(), 2u);
  EXPECT_EQ((*home)[0].id, "a");
  EXPECT_EQ(ids((*home)[0].titles), (V{"m1", "m2"}));
  EXPECT_EQ((*home)[1].name, "В");
  EXPECT_TRUE((*home)[0].titles[0].overview.empty());  // lists never carry descriptions

  // Shelves that share titles: each shows on the first shelf only, and the
  // later shelf fills up from its further titles.
  s.shelves = {{"now", "Сейчас в кино", {"m1", "m2", "m3"}},
               {"pop", "Популярные", {"m2", "m1", "m4", "x9", "t1"}},
               {"same", "Те же", {"m2", "m1"}}};
  OpenCatalog shared(s);
  auto deduped = shared.cat->home(Context::background(), 2);
  ASSERT_TRUE(deduped);
  ASSERT_EQ(deduped->size(), 2u) << "a shelf left with nothing new is dropped";
  EXPECT_EQ(ids((*deduped)[0].titles), (V{"m1", "m2"}));
  EXPECT_EQ(ids((*deduped)[1].titles), (V{"m4", "t1"}));

  s.shelves = {{"b", "Б", {"x3"}}};
  OpenCatalog none(s);
  EXPECT_FALSE(none.cat->home(Context::background(), 30));
}

TEST(Genres, MostCommonFirst) {
  OpenCatalog oc;
  auto ctx = Context::background();
  auto g = oc.cat->genres(ctx, "movie");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->size(), 4u);
  EXPECT_TRUE(((*g)[0] == "боевик" && (*g)[1] == "фантастика") ||
              ((*g)[0] == "фантастика" && (*g)[1] == "боевик"));
  EXPECT_TRUE(oc.cat->genres(ctx, "")->empty());
  EXPECT_TRUE(oc.cat->genres(ctx, "anime")->empty());
}

TEST(Queries, EndedContextGivesNothing) {
  OpenCatalog oc;
  auto ctx = Context::background().with_cancel();
  ctx.cancel();
  EXPECT_FALSE(oc.cat->get(ctx, "m1"));
  EXPECT_FALSE(oc.cat->home(ctx, 30));
  EXPECT_TRUE(oc.cat->browse(ctx, {}).empty());
  EXPECT_FALSE(oc.cat->genres(ctx, "movie"));
  EXPECT_EQ(oc.cat->version(ctx), "");
  EXPECT_FALSE(oc.cat->get(Context::background(), "m404"));
}

}  // namespace
}  // namespace lanto::catalog

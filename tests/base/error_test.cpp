#include <gtest/gtest.h>

#include "base/error.hpp"

namespace lanto {

TEST(Error, WrapKeepsKindAndReadsLikeAChain) {
  Error cause("context deadline exceeded", Kind::deadline);
  Error e = wrap("reading pieces", wrap("catalog schema", cause));
  EXPECT_EQ(e.text(), "reading pieces: catalog schema: context deadline exceeded");
  EXPECT_TRUE(is(e, Kind::deadline));
  EXPECT_FALSE(is(e, Kind::canceled));
  EXPECT_EQ(e.kind(), Kind::none);
}

TEST(Error, ResultCarriesEitherSide) {
  auto good = []() -> Result<int> { return 7; }();
  auto bad = []() -> Result<int> { return fail("no file 99", Kind::not_found); }();
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no file 99");
  EXPECT_TRUE(bad.error().is(Kind::not_found));
}

}  // namespace lanto

// The kept answers: one catalog generation at a time, never an older one.
#include <gtest/gtest.h>

#include "server/answer_cache.hpp"

namespace lanto {
namespace {

AnswerCache::Answer body(std::string b) {
  return {{}, std::move(b)};
}

TEST(AnswerCache, KeepsOneGenerationAndNeverAnOlderOne) {
  AnswerCache c;
  c.put(1, "a", body("one"));
  ASSERT_TRUE(c.find(1, "a"));
  EXPECT_EQ(c.find(1, "a")->body, "one");
  EXPECT_FALSE(c.find(2, "a")) << "the catalog moved on";
  c.put(2, "a", body("two"));
  c.put(1, "b", body("rendered before the delta"));
  EXPECT_FALSE(c.find(2, "b"));
  EXPECT_FALSE(c.find(1, "a")) << "the older generation is gone";
  EXPECT_EQ(c.find(2, "a")->body, "two");
}

TEST(AnswerCache, AFullCacheStartsOver) {
  AnswerCache c;
  for (size_t i = 0; i < AnswerCache::kMaxAnswers; ++i) c.put(1, std::to_string(i), body("x"));
  EXPECT_TRUE(c.find(1, "0"));
  c.put(1, "one more", body("x"));
  EXPECT_FALSE(c.find(1, "0"));
  EXPECT_TRUE(c.find(1, "one more"));
  auto huge = c.put(1, "huge", body(std::string(AnswerCache::kMaxBytes + 1, 'x')));
  EXPECT_EQ(huge->body.size(), AnswerCache::kMaxBytes + 1) << "given back, not kept";
  EXPECT_FALSE(c.find(1, "huge"));
  EXPECT_TRUE(c.find(1, "one more"));
}

}  // namespace
}  // namespace lanto

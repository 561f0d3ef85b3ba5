#include <gtest/gtest.h>

#include "http/serve_content.hpp"

namespace lanto::http {

TEST(ParseRange, Table) {
  const std::string miss = "invalid range: failed to overlap", bad = "invalid range";
  struct Case {
    std::string header;
    int64_t size;
    std::vector<ByteRange> want;
    std::string err;
  };
  const Case cases[] = {
      {"", 100, {}, ""},
      {"bytes=0-9", 100, {{0, 10}}, ""},
      {"bytes=90-", 100, {{90, 10}}, ""},
      {"bytes=-10", 100, {{90, 10}}, ""},
      {"bytes=-500", 100, {{0, 100}}, ""},
      {"bytes=0-0, 5-9 ,", 100, {{0, 1}, {5, 5}}, ""},
      // The last byte's position is clamped to the size, however large.
      {"bytes=10-1000", 100, {{10, 90}}, ""},
      {"bytes=0-9223372036854775807", 100, {{0, 100}}, ""},
      // Ranges that start past the end are left out; only if all do is it an error.
      {"bytes=100-, 0-1", 100, {{0, 2}}, ""},
      {"bytes=100-", 100, {}, miss},
      {"bytes=-0", 100, {}, miss},
      {"bytes=-0, 100-200", 100, {}, miss},
      {"bytes=5-3", 100, {}, bad},
      {"bytes=0-99999999999999999999", 100, {}, bad},  // beyond any 64-bit offset
      {"bytes=1", 100, {}, bad},
      {"bytes=a-b", 100, {}, bad},
      {"bytes=--5", 100, {}, bad},
      {"items=0-1", 100, {}, bad},
  };
  for (const Case& c : cases) {
    auto got = parse_range(c.header, c.size);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.header << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.header;
    } else {
      ASSERT_FALSE(got) << c.header;
      EXPECT_EQ(got.error().text(), c.err) << c.header;
    }
  }
}

}  // namespace lanto::http

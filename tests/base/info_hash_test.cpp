#include "base/info_hash.hpp"

#include <gtest/gtest.h>

namespace lanto {
namespace {

TEST(InfoHash, FromHexTable) {
  const std::string lower = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string in;
    bool ok;
  };
  const Case cases[] = {
      {lower, true},
      {"0123456789ABCDEF0123456789abcdef01234567", true},  // either case
      {lower.substr(1), false},
      {lower + "8", false},
      {lower.substr(1) + "g", false},
      {"", false},
      {" " + lower.substr(1), false},
      {std::string(40, 'z'), false},
  };
  for (const Case& c : cases) {
    auto h = InfoHash::from_hex(c.in);
    EXPECT_EQ(h.has_value(), c.ok) << c.in;
    if (h) {
      EXPECT_EQ(h->hex(), lower) << "written in lower case";
    }
  }
}

TEST(InfoHash, BytesAndHexNameTheSameHash) {
  std::string raw(20, '\0');
  for (int i = 0; i < 20; ++i) raw[i] = static_cast<char>(i * 13);
  auto b = InfoHash::from_bytes(raw);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bytes(), raw);
  EXPECT_EQ(InfoHash::from_hex(b->hex()), b);
  EXPECT_FALSE(InfoHash::from_bytes(raw.substr(1)));
  EXPECT_NE(InfoHash(), *b);
}

}  // namespace
}  // namespace lanto

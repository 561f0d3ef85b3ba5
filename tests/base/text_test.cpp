#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace lanto::text {

TEST(Text, QuoteAsPercentQ) {
  EXPECT_EQ(quote("foo"), "\"foo\"");
  EXPECT_EQ(quote("a\"b\\c\n"), R"("a\"b\\c\n")");
  EXPECT_EQ(quote("Сериал"), "\"Сериал\"");
  EXPECT_EQ(quote(std::string("\x01\xff", 2)), R"("\x01\xff")");
  EXPECT_EQ(quote(""), "\"\"");
}

TEST(Text, PercentEncoding) {
  EXPECT_EQ(path_segment_escape("a b/c?d"), "a%20b%2Fc%3Fd");
  EXPECT_EQ(path_segment_escape("shiki:x@y"), "shiki:x@y");
  EXPECT_EQ(path_segment_escape("Ёж"), "%D0%81%D0%B6");
  EXPECT_EQ(form_escape("a b&c=d+e"), "a+b%26c%3Dd%2Be");
  EXPECT_EQ(form_escape("Мир"), "%D0%9C%D0%B8%D1%80");
  EXPECT_EQ(percent_decode("a+b%20c", true), "a b c");
  EXPECT_EQ(percent_decode("a+b", false), "a+b");
  EXPECT_EQ(percent_decode("%zz", false), std::nullopt);
  EXPECT_EQ(percent_decode("%4", false), std::nullopt);
}

TEST(Utf8, CountsAndRepairs) {
  EXPECT_EQ(utf8::rune_count("Аватар"), 6u);
  EXPECT_TRUE(utf8::valid("Аватар"));
  EXPECT_FALSE(utf8::valid("\xd0"));
  EXPECT_FALSE(utf8::valid("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(utf8::sanitize("a\xff"
                           "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(Text, ClockAsBothScreensShowIt) {
  EXPECT_EQ(clock_text(727), "12:07");
  EXPECT_EQ(clock_text(3725.9), "1:02:05");
  EXPECT_EQ(clock_text(3599), "59:59");
  EXPECT_EQ(clock_text(0), "0:00");
}

}  // namespace lanto::text

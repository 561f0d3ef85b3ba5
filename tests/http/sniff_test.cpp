#include <gtest/gtest.h>

#include <fstream>

#include "http/sniff.hpp"

namespace lanto::http {

TEST(Sniff, CommonSignatures) {
  using namespace std::string_literals;
  struct Case {
    std::string data, want;
  };
  const Case cases[] = {
      {"\x1a\x45\xdf\xa3\x01\x00"s, "video/webm"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp42isom"s,
       "video/mp4"},
      {"\x89PNG\r\n\x1a\n...."s, "image/png"},
      {"\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"  <!DOCTYPE html><html>"s, "text/html; charset=utf-8"},
      {"just some words\n"s, "text/plain; charset=utf-8"},
      {"\x00\x01\x02\x03"s, "application/octet-stream"},
      {""s, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_content_type(c.data), c.want);
  EXPECT_EQ(type_by_extension(".PNG"), "image/png");
  EXPECT_EQ(type_by_extension(".unknownext"), "");
  if (std::ifstream("/etc/mime.types")) {
    EXPECT_EQ(type_by_extension(".bin"), "application/octet-stream") << "from the system's table";
  }
}

}  // namespace lanto::http

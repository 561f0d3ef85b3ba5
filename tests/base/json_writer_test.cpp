#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace lanto {

struct FileRec {
  int id;
  std::string path;
  int64_t size;
  std::string note;  // left out when empty
};

void write_json(JsonWriter& w, const FileRec& f) {
  w.begin_object().field("id", f.id).field("path", f.path).field("size", f.size);
  if (!f.note.empty()) w.field("note", f.note);
  w.end_object();
}

TEST(JsonWriter, RecordsInFieldOrderWithOmissionsAndLineFeed) {
  std::vector<FileRec> files = {{0, "a.mkv", 10, ""}, {1, "b/c.mkv", 1LL << 40, "x"}};
  EXPECT_EQ(to_json_line(files),
            "[{\"id\":0,\"path\":\"a.mkv\",\"size\":10},"
            "{\"id\":1,\"path\":\"b/c.mkv\",\"size\":1099511627776,\"note\":\"x\"}]\n");
  EXPECT_EQ(to_json_line(std::vector<FileRec>{}), "[]\n");
  EXPECT_EQ(to_json_line(std::optional<std::vector<int>>{}), "null\n");
}

TEST(JsonWriter, EscapesLikeTheService) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"line\nfeed\ttab\x01", R"("line\nfeed\ttab\u0001")"},
      {"Дубляж", "\"Дубляж\""},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"sep\u2028", R"("sep\u2028")"},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.value(c.in);
    EXPECT_EQ(w.str(), c.want) << c.in;
  }
}

TEST(JsonWriter, NumbersInShortestForm) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {{0, "0"},        {1.5, "1.5"},   {12.34, "12.34"},       {100, "100"},
                        {1e21, "1e+21"}, {1e-7, "1e-7"}, {0.000001, "0.000001"}, {-2.25, "-2.25"}};
  for (const Case& c : cases) EXPECT_EQ(json_number(c.in), c.want) << c.in;
  JsonWriter w;
  w.begin_object().field("cache_mb", int64_t{0}).field("ok", true).field("rate", 0.0).end_object();
  EXPECT_EQ(w.str(), R"({"cache_mb":0,"ok":true,"rate":0})");
}

}  // namespace lanto

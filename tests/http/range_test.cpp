#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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

namespace {

class Bytes : public Seekable {
 public:
  explicit Bytes(std::string b) : b_(std::move(b)) {}
  Result<int64_t> read(char* dst, int64_t n) override {
    int64_t left = static_cast<int64_t>(b_.size()) - pos_;
    if (left <= 0) return fail("EOF", Kind::eof);
    int64_t k = std::min(n, left);
    std::memcpy(dst, b_.data() + pos_, static_cast<size_t>(k));
    pos_ += k;
    return k;
  }
  Result<int64_t> seek(int64_t offset, int whence) override {
    pos_ = (whence == 2 ? static_cast<int64_t>(b_.size()) : whence == 1 ? pos_ : 0) + offset;
    return pos_;
  }

 private:
  std::string b_;
  int64_t pos_ = 0;
};

}  // namespace

// A few ranges are parts of one answer; a flood of them gets the whole file.
TEST(ServeContent, ManyRangesGetTheWholeContent) {
  auto content = std::make_shared<Bytes>(std::string(100000, 'x'));
  auto ranges = [](int n) {
    std::string h = "bytes=";
    for (int i = 0; i < n; ++i)
      h += (i ? "," : "") + std::to_string(i * 10) + "-" + std::to_string(i * 10 + 4);
    return h;
  };
  for (auto [n, status] : {std::pair{2, 206}, {16, 206}, {17, 200}, {4022, 200}}) {
    Request req;
    req.method = "GET";
    req.headers.add("Range", ranges(n));
    Response res;
    serve_content(req, res, "f.bin", content);
    EXPECT_EQ(res.status, status) << n << " ranges";
    if (status == 200) EXPECT_EQ(res.content_length, 100000u) << n << " ranges";
  }
}

}  // namespace lanto::http

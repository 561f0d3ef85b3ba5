#include "media/ebml.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lanto::media::ebml {

namespace {

constexpr uint32_t kEBML = 0x1A45DFA3;

Error not_matroska() {
  return Error("not a Matroska file", Kind::invalid);
}

// Reads through a 4 KiB buffer and never past the limit.
class Stream {
 public:
  Stream(const ReadFn& read, int64_t limit) : read_(read), left_(limit) {}

  Outcome fill(char* dst, int64_t n) {
    while (n > 0) {
      if (pos_ == len_) {
        if (left_ <= 0) return fail("EOF", Kind::unexpected_eof);
        auto got = read_(buf_, std::min<int64_t>(sizeof buf_, left_));
        if (!got)
          return fail(got.error().is(Kind::eof) ? Error("unexpected EOF", Kind::unexpected_eof)
                                                : got.error());
        if (*got <= 0) return fail("unexpected EOF", Kind::unexpected_eof);
        left_ -= *got;
        pos_ = 0;
        len_ = *got;
      }
      int64_t take = std::min(n, len_ - pos_);
      if (dst) {
        std::memcpy(dst, buf_ + pos_, static_cast<size_t>(take));
        dst += take;
      }
      pos_ += take;
      n -= take;
    }
    return {};
  }
  Outcome skip(int64_t n) {
    if (n > available()) return fail("unexpected EOF", Kind::unexpected_eof);
    return fill(nullptr, n);
  }
  // Bytes that can still come: the buffered ones and what the limit allows.
  int64_t available() const { return (len_ - pos_) + left_; }

 private:
  const ReadFn& read_;
  int64_t left_;
  char buf_[4096];
  int64_t pos_ = 0, len_ = 0;
};

int length_of(unsigned char first, int max) {
  for (int i = 0; i < max; ++i) {
    if (first & (0x80 >> i)) return i + 1;
  }
  return 0;
}

Result<Header> element(Stream& s) {
  Header h;
  unsigned char b;
  if (auto r = s.fill(reinterpret_cast<char*>(&b), 1); !r) return fail(r.error());
  int idlen = length_of(b, 4);
  if (idlen == 0) return fail(not_matroska());
  h.id = b;
  for (int i = 1; i < idlen; ++i) {
    if (auto r = s.fill(reinterpret_cast<char*>(&b), 1); !r) return fail(r.error());
    h.id = (h.id << 8) | b;
  }
  if (auto r = s.fill(reinterpret_cast<char*>(&b), 1); !r) return fail(r.error());
  int szlen = length_of(b, 8);
  if (szlen == 0) return fail(not_matroska());
  uint64_t v = b & (0xFF >> szlen);
  bool all_ones = v == (0xFFu >> szlen);
  for (int i = 1; i < szlen; ++i) {
    if (auto r = s.fill(reinterpret_cast<char*>(&b), 1); !r) return fail(r.error());
    v = (v << 8) | b;
    all_ones = all_ones && b == 0xFF;
  }
  h.size = all_ones ? -1 : static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX));
  return h;
}

}  // namespace

Result<std::string> top_level_body(const ReadFn& read, int64_t limit, uint32_t id,
                                   std::string_view what) {
  Stream s(read, limit);
  auto head = element(s);
  if (!head) return fail(head.error());
  if (head->id != kEBML || head->size < 0) return fail(not_matroska());
  if (auto r = s.skip(head->size); !r) return fail(r.error());
  auto seg = element(s);
  if (!seg || seg->id != kSegment) return fail(not_matroska());
  for (;;) {
    auto h = element(s);
    if (!h) return fail(h.error());
    if (h->id == id) {
      if (h->size < 0) return fail(not_matroska());
      if (h->size > s.available()) return fail("unexpected EOF", Kind::unexpected_eof);
      std::string body(static_cast<size_t>(h->size), '\0');
      if (auto r = s.fill(body.data(), h->size); !r) return fail(r.error());
      return body;
    }
    if (h->id == kCluster)
      return fail("no " + std::string(what) + " before the media data", Kind::invalid);
    if (h->size < 0) return fail(not_matroska());
    if (auto r = s.skip(h->size); !r) return fail(r.error());
  }
}

bool child_at(std::string_view d, size_t& off, Header& h) {
  if (off >= d.size()) return false;
  auto at = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
  int idlen = length_of(at(off), 4);
  if (idlen == 0 || off + idlen >= d.size()) return false;
  h.id = 0;
  for (int i = 0; i < idlen; ++i) h.id = (h.id << 8) | at(off + i);
  off += idlen;
  int szlen = length_of(at(off), 8);
  if (szlen == 0 || off + szlen > d.size()) return false;
  uint64_t v = at(off) & (0xFF >> szlen);
  for (int i = 1; i < szlen; ++i) v = (v << 8) | at(off + i);
  off += szlen;
  if (v > d.size() - off) return false;  // a child longer than what is left ends the walk
  h.size = static_cast<int64_t>(v);
  return true;
}

std::optional<uint64_t> unsigned_value(std::string_view v) {
  if (v.empty() || v.size() > 8) return std::nullopt;
  uint64_t out = 0;
  for (char c : v) out = (out << 8) | static_cast<unsigned char>(c);
  return out;
}

std::optional<double> float_value(std::string_view v) {
  if (v.size() == 4) {
    // Four and eight bytes are always an unsigned value.
    auto bits = static_cast<uint32_t>(unsigned_value(v).value_or(0));
    return static_cast<double>(std::bit_cast<float>(bits));
  }
  if (v.size() == 8) return std::bit_cast<double>(unsigned_value(v).value_or(0));
  return std::nullopt;
}

}  // namespace lanto::media::ebml

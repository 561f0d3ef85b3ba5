#include "http/serve_content.hpp"

#include <thread>

#include <openssl/rand.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "http/sniff.hpp"

namespace lanto::http {

namespace {

constexpr int64_t kCopyChunk = int64_t{256} * 1024;
// Ranges served as parts of one answer; a request for more gets the whole
// content (as RFC 9110 lets a server), so no request makes an answer of
// thousands of part heads.
constexpr size_t kMostRanges = 16;
constexpr auto kTakenPoll = std::chrono::milliseconds(100);

std::string content_range(const ByteRange& r, int64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

std::string random_boundary() {
  unsigned char b[30];
  RAND_bytes(b, sizeof b);
  return text::hex_lower(b, sizeof b);
}

// Copies the range's bytes from the content, telling it what the peer took.
bool copy(Seekable& src, BodyWriter& w, const ByteRange& r) {
  if (!src.seek(r.start, 0)) return false;
  std::string buf(static_cast<size_t>(std::min(r.length, kCopyChunk)), '\0');
  for (int64_t done = 0; done < r.length;) {
    auto n =
        src.read(buf.data(), std::min<int64_t>(r.length - done, static_cast<int64_t>(buf.size())));
    if (!n || *n <= 0) return false;
    if (!w.write(buf.data(), static_cast<size_t>(*n))) return false;
    done += *n;
    src.sent(r.start, std::max<int64_t>(0, done - w.unsent()));
  }
  if (!src.follows_delivery()) return true;
  // The socket may hold the range's last megabytes: follow the peer taking
  // them, as a blocked write would, until it has them all or hangs up.
  // The first looks come soon: a peer that reads at once acks in a moment.
  for (auto wait = std::chrono::milliseconds(1);; wait = std::min(wait * 2, kTakenPoll)) {
    if (w.peer_gone()) return true;
    int64_t left = w.unsent();
    src.sent(r.start, std::max<int64_t>(0, r.length - left));
    if (left <= 0) return true;
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace

Result<std::vector<ByteRange>> parse_range(std::string_view s, int64_t size) {
  std::vector<ByteRange> out;
  if (s.empty()) return out;
  constexpr std::string_view kB = "bytes=";
  if (!s.starts_with(kB)) return fail("invalid range", Kind::invalid);
  bool no_overlap = false;  // some range misses the content
  std::string_view rest = s.substr(kB.size());
  for (bool last = false; !last;) {
    size_t comma = rest.find(',');
    last = comma == std::string_view::npos;
    std::string_view ra = text::trim(rest.substr(0, comma));
    rest = last ? std::string_view() : rest.substr(comma + 1);
    if (ra.empty()) continue;
    size_t dash = ra.find('-');
    if (dash == std::string_view::npos) return fail("invalid range", Kind::invalid);
    std::string_view start = text::trim(ra.substr(0, dash)), end = text::trim(ra.substr(dash + 1));
    ByteRange r;
    if (start.empty()) {
      // "-N": the last N bytes; "-0" or an empty content gives none.
      auto n = text::parse_int64(end, false);
      if (!n) return fail("invalid range", Kind::invalid);
      if (*n == 0 || size == 0) {
        no_overlap = true;
        continue;
      }
      r.start = size - std::min(*n, size);
      r.length = size - r.start;
    } else {
      auto i = text::parse_int64(start, false);
      if (!i) return fail("invalid range", Kind::invalid);
      if (*i >= size) {
        no_overlap = true;
        continue;
      }
      r.start = *i;
      if (end.empty()) {
        r.length = size - r.start;
      } else {
        auto e = text::parse_int64(end, false);
        if (!e || r.start > *e) return fail("invalid range", Kind::invalid);
        r.length = std::min(*e, size - 1) - r.start + 1;
      }
    }
    out.push_back(r);
  }
  if (no_overlap && out.empty()) return fail("invalid range: failed to overlap", Kind::invalid);
  return out;
}

namespace {

// The content type: the one the caller set, else by the name's extension,
// else by the first bytes (the content is sought back to its start). Empty
// when the content cannot seek back.
std::optional<std::string> content_type(const Response& res, const std::string& name,
                                        Seekable& content) {
  if (res.headers.has("Content-Type")) return std::string(res.headers.get("Content-Type"));
  size_t dot = name.rfind('.');
  std::string ctype = dot != std::string::npos ? type_by_extension(name.substr(dot)) : "";
  if (!ctype.empty()) return ctype;
  std::string head(512, '\0');
  int64_t got = 0;
  while (got < 512) {
    auto n = content.read(head.data() + got, 512 - got);
    if (!n || *n <= 0) break;
    got += *n;
  }
  head.resize(static_cast<size_t>(got));
  if (!content.seek(0, 0)) return std::nullopt;
  return sniff_content_type(head);
}

// The ranges asked for: none for the whole; an error answer (416) already
// set when they cannot be served.
std::optional<std::vector<ByteRange>> asked_ranges(const Request& req, Response& res,
                                                   int64_t size) {
  std::string_view range_header = req.headers.get("Range");
  if (range_header.empty() || size <= 0) return std::vector<ByteRange>{};
  auto parsed = parse_range(range_header, size);
  if (!parsed) {
    if (parsed.error().text() == "invalid range: failed to overlap")
      res.headers.set("Content-Range", fmt::format("bytes */{}", size));
    error(res, 416, parsed.error().text());
    return std::nullopt;
  }
  if (parsed->size() > kMostRanges) return std::vector<ByteRange>{};
  int64_t sum = 0;
  for (const ByteRange& r : *parsed) sum += r.length;
  if (sum > size) return std::vector<ByteRange>{};  // more than the whole: send the whole
  return std::move(*parsed);
}

// 206 with a multipart body: each range under its own head.
void serve_parts(Response& res, const std::shared_ptr<Seekable>& content,
                 const std::vector<ByteRange>& ranges, int64_t size, const std::string& ctype) {
  std::string boundary = random_boundary();
  std::vector<std::string> heads;
  heads.reserve(ranges.size());
  uint64_t total = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    std::string h =
        fmt::format("{}{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n", i ? "\r\n--" : "--",
                    boundary, content_range(ranges[i], size), ctype);
    total += h.size() + static_cast<uint64_t>(ranges[i].length);
    heads.push_back(std::move(h));
  }
  std::string tail = fmt::format("\r\n--{}--\r\n", boundary);
  total += tail.size();
  res.status = 206;
  res.headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  res.content_length = total;
  res.stream = [content, ranges, heads, tail](BodyWriter& w) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      if (!w.write(heads[i].data(), heads[i].size())) return;
      if (!copy(*content, w, ranges[i])) return;
    }
    w.write(tail.data(), tail.size());
  };
}

}  // namespace

void serve_content(const Request& req, Response& res, const std::string& name,
                   const std::shared_ptr<Seekable>& content) {
  auto end = content->seek(0, 2);
  auto back = end ? content->seek(0, 0) : end;
  if (!end || !back) {
    error(res, 500, "seeker can't seek");
    return;
  }
  const int64_t size = *end;
  auto ctype = content_type(res, name, *content);
  if (!ctype) {
    error(res, 500, "seeker can't seek");
    return;
  }
  res.headers.set("Content-Type", *ctype);
  auto ranges = asked_ranges(req, res, size);
  if (!ranges) return;

  res.headers.set("Accept-Ranges", "bytes");
  if (ranges->size() == 1) {
    const ByteRange r = ranges->front();
    res.status = 206;
    res.headers.set("Content-Range", content_range(r, size));
    res.content_length = static_cast<uint64_t>(r.length);
    res.stream = [content, r](BodyWriter& w) { copy(*content, w, r); };
    return;
  }
  if (ranges->size() > 1) return serve_parts(res, content, *ranges, size, *ctype);
  res.status = 200;
  res.content_length = static_cast<uint64_t>(size);
  res.stream = [content, size](BodyWriter& w) { copy(*content, w, {0, size}); };
}

}  // namespace lanto::http

#include "http/serve_content.hpp"

#include <openssl/rand.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "http/sniff.hpp"

namespace lanto::http {

namespace {

constexpr int64_t kCopyChunk = 256 * 1024;

std::string content_range(const ByteRange& r, int64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

std::string random_boundary() {
  unsigned char b[30];
  RAND_bytes(b, sizeof b);
  return text::hex_lower(b, sizeof b);
}

// Copies length bytes from the content's current position.
bool copy(Seekable& src, BodyWriter& w, int64_t length) {
  std::string buf(static_cast<size_t>(std::min(length, kCopyChunk)), '\0');
  while (length > 0) {
    auto n = src.read(buf.data(), std::min<int64_t>(length, static_cast<int64_t>(buf.size())));
    if (!n || *n <= 0) return false;
    if (!w.write(buf.data(), static_cast<size_t>(*n))) return false;
    length -= *n;
  }
  return true;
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

void serve_content(const Request& req, Response& res, const std::string& name,
                   std::shared_ptr<Seekable> content) {
  auto end = content->seek(0, 2);
  auto back = end ? content->seek(0, 0) : end;
  if (!end || !back) {
    error(res, 500, "seeker can't seek");
    return;
  }
  const int64_t size = *end;

  std::string ctype(res.headers.get("Content-Type"));
  if (!res.headers.has("Content-Type")) {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) ctype = type_by_extension(name.substr(dot));
    if (ctype.empty()) {
      // Judge by the first bytes, then start again from the beginning.
      std::string head(512, '\0');
      int64_t got = 0;
      while (got < 512) {
        auto n = content->read(head.data() + got, 512 - got);
        if (!n || *n <= 0) break;
        got += *n;
      }
      head.resize(static_cast<size_t>(got));
      ctype = sniff_content_type(head);
      if (!content->seek(0, 0)) {
        error(res, 500, "seeker can't seek");
        return;
      }
    }
    res.headers.set("Content-Type", ctype);
  }

  std::vector<ByteRange> ranges;
  std::string_view range_header = req.headers.get("Range");
  if (!range_header.empty() && size > 0) {
    auto parsed = parse_range(range_header, size);
    if (!parsed) {
      if (parsed.error().text() == "invalid range: failed to overlap") {
        res.headers.set("Content-Range", fmt::format("bytes */{}", size));
      }
      error(res, 416, parsed.error().text());
      return;
    }
    ranges = std::move(*parsed);
    int64_t sum = 0;
    for (const ByteRange& r : ranges) sum += r.length;
    if (sum > size) ranges.clear();  // asking for more than the whole: send the whole
  }

  res.headers.set("Accept-Ranges", "bytes");
  if (ranges.size() == 1) {
    const ByteRange r = ranges[0];
    res.status = 206;
    res.headers.set("Content-Range", content_range(r, size));
    res.content_length = static_cast<uint64_t>(r.length);
    res.stream = [content, r](BodyWriter& w) {
      if (content->seek(r.start, 0)) copy(*content, w, r.length);
    };
    return;
  }
  if (ranges.size() > 1) {
    std::string boundary = random_boundary();
    std::vector<std::string> heads;
    uint64_t total = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
      std::string h = (i ? "\r\n--" : "--") + boundary +
                      "\r\nContent-Range: " + content_range(ranges[i], size) +
                      "\r\nContent-Type: " + ctype + "\r\n\r\n";
      total += h.size() + static_cast<uint64_t>(ranges[i].length);
      heads.push_back(std::move(h));
    }
    std::string tail = "\r\n--" + boundary + "--\r\n";
    total += tail.size();
    res.status = 206;
    res.headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    res.content_length = total;
    res.stream = [content, ranges, heads, tail](BodyWriter& w) {
      for (size_t i = 0; i < ranges.size(); ++i) {
        if (!w.write(heads[i].data(), heads[i].size())) return;
        if (!content->seek(ranges[i].start, 0) || !copy(*content, w, ranges[i].length)) return;
      }
      w.write(tail.data(), tail.size());
    };
    return;
  }
  res.status = 200;
  res.content_length = static_cast<uint64_t>(size);
  res.stream = [content, size](BodyWriter& w) { copy(*content, w, size); };
}

}  // namespace lanto::http

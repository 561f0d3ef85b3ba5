// Serving a seekable resource with HTTP byte ranges: single ranges (206 with
// Content-Range), several ranges (multipart/byteranges), 416 for ranges that
// miss the resource, HEAD, and content sniffing when no type is known.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "http/message.hpp"

namespace lanto::http {

class Seekable {
 public:
  virtual ~Seekable() = default;
  // At most n bytes; an error of Kind::eof at the end.
  virtual Result<int64_t> read(char* dst, int64_t n) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  virtual Result<int64_t> seek(int64_t offset, int whence) = 0;
  // Whether sent() wants to hear of the range's last bytes being taken too,
  // after they are written (the body then ends when the peer has them).
  virtual bool follows_delivery() const { return false; }
  // The peer has taken `delivered` bytes of the range served from `start`.
  virtual void sent(int64_t start, int64_t delivered) {
    (void)start;
    (void)delivered;
  }
};

struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// Parses a Range header against a size. Errors: "invalid range" and
// "invalid range: failed to overlap" (every range starts past the end).
Result<std::vector<ByteRange>> parse_range(std::string_view header, int64_t size);

// Answers req with the content (status, headers, and a body streamed after
// them). `name` gives the content type by its extension unless one is set.
// The content stays owned by the response until the body is written.
void serve_content(const Request& req, Response& res, const std::string& name,
                   const std::shared_ptr<Seekable>& content);

}  // namespace lanto::http

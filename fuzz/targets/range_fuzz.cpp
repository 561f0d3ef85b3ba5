// The Range header. The first eight bytes give the resource's size, the rest
// is the header. Properties: every range parsed lies inside the resource and
// is not empty; a header that does not start with "bytes=" is refused.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check.hpp"
#include "http/serve_content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t raw = 0;
  std::memcpy(&raw, data, 8);
  // Sizes a file can have, small ones often.
  int64_t length = static_cast<int64_t>(raw % 4 == 0 ? raw >> 2 : (raw >> 2) % 4096);
  if (length < 0) length = -(length + 1);
  std::string_view header(reinterpret_cast<const char*>(data) + 8, size - 8);
  auto ranges = lanto::http::parse_range(header, length);
  if (!header.empty() && !header.starts_with("bytes=")) LANTO_FUZZ_CHECK(!ranges);
  if (!ranges) return 0;
  for (const auto& r : *ranges) {
    LANTO_FUZZ_CHECK(r.start >= 0 && r.length > 0);
    LANTO_FUZZ_CHECK(r.start < length && r.length <= length - r.start);
  }
  return 0;
}

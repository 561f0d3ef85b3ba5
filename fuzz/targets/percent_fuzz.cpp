// Percent and form decoding of paths and queries. Properties: what decodes
// is encoded by our escapes into a form that decodes back to it (path
// segments with %20, forms with "+"); decoding never grows the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "check.hpp"

using namespace lanto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool plus_is_space : {false, true}) {
    auto decoded = text::percent_decode(in, plus_is_space);
    if (!decoded) continue;
    LANTO_FUZZ_CHECK(decoded->size() <= in.size());
    auto segment = text::percent_decode(text::path_segment_escape(*decoded), false);
    LANTO_FUZZ_CHECK(segment && *segment == *decoded);
    auto form = text::percent_decode(text::form_escape(*decoded), true);
    LANTO_FUZZ_CHECK(form && *form == *decoded);
    // An escaped segment holds no separator of paths or queries.
    std::string esc = text::path_segment_escape(*decoded);
    LANTO_FUZZ_CHECK(esc.find_first_of("/?#") == std::string::npos);
  }
  // Our escapes are always decodable.
  LANTO_FUZZ_CHECK(text::percent_decode(text::form_escape(in), true) == std::string(in));
  return 0;
}

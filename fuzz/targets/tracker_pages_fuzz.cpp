// Tracker pages as the sites might send them: RuTor's result page, NNM-Club's
// result and topic pages (Windows-1251), through gumbo and our selectors.
// Properties: every release read has a source of its kind (a RuTor one also
// a title, a size and a magnet link; an NNM-Club row needs only its topic and
// a size that reads), every text is valid UTF-8, and a topic's link is a
// magnet link.
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"
#include "check.hpp"
#include "trackers/client.hpp"
#include "trackers/cp1251.hpp"

using namespace lanto::trackers;

namespace {

// What any release read from a page carries: a source of its kind and texts
// that are valid UTF-8.
void check_release(const Release& r, SourceKind kind) {
  LANTO_FUZZ_CHECK(r.source.kind == kind);
  LANTO_FUZZ_CHECK(!r.source.value.empty());
  LANTO_FUZZ_CHECK(lanto::utf8::valid(r.title) && lanto::utf8::valid(r.category));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  // RuTor answers in UTF-8, but nothing stops it sending other bytes.
  // A RuTor row without a title, a magnet link or a size is skipped.
  for (const Release& r : parse_rutor(page)) {
    check_release(r, SourceKind::magnet);
    LANTO_FUZZ_CHECK(!r.title.empty() && r.size > 0);
    LANTO_FUZZ_CHECK(r.source.value.starts_with("magnet:"));
  }
  std::string utf8 = cp1251_to_utf8(page);
  for (const Release& r : parse_nnm(utf8)) check_release(r, SourceKind::nnm_topic);
  if (auto magnet = parse_nnm_topic(utf8)) LANTO_FUZZ_CHECK(magnet->starts_with("magnet:"));
  return 0;
}

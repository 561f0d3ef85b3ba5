// Release-title analysis. Properties: the one-pass match over all
// expressions and the one-by-one fallback read the same Info from any title;
// the quality is one of the four labels or empty; the season is "N" or "N-M"
// without leading zeros; every voice is named once.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "check.hpp"
#include "trackers/title_parse.hpp"

using namespace lanto::trackers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // titles are short; longer ones only slow the search
  std::string_view title(reinterpret_cast<const char*>(data), size);
  Info one_pass = detail::parse(title, false);
  Info one_by_one = detail::parse(title, true);
  LANTO_FUZZ_CHECK(one_pass == one_by_one);

  static const std::set<std::string> kQualities = {"", "2160p", "1080p", "720p", "SD"};
  LANTO_FUZZ_CHECK(kQualities.contains(one_pass.quality));
  if (!one_pass.season.empty()) {
    static const RE2 kSeason(R"((?:0|[1-9]\d*)(?:-(?:0|[1-9]\d*))?)");
    LANTO_FUZZ_CHECK(RE2::FullMatch(one_pass.season, kSeason));
  }
  std::set<std::string> voices(one_pass.voice.begin(), one_pass.voice.end());
  LANTO_FUZZ_CHECK(voices.size() == one_pass.voice.size());
  return 0;
}

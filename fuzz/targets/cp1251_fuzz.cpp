// Windows-1251 decoding, both ways. Properties: the decoded text is valid
// UTF-8 with one rune per byte, and encoding it again gives the bytes back
// (0x98, the one byte without a character, comes back as whatever the
// encoder writes for U+FFFD); encoding any text gives one byte per rune.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "check.hpp"
#include "trackers/cp1251.hpp"

using namespace lanto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = trackers::cp1251_to_utf8(bytes);
  LANTO_FUZZ_CHECK(utf8::valid(text));
  LANTO_FUZZ_CHECK(utf8::rune_count(text) == bytes.size());
  std::string back = trackers::utf8_to_cp1251(text);
  LANTO_FUZZ_CHECK(back.size() == bytes.size());
  const std::string lost = trackers::utf8_to_cp1251("\xEF\xBF\xBD");  // U+FFFD
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) == 0x98) {
      LANTO_FUZZ_CHECK(back.substr(i, 1) == lost);
    } else {
      LANTO_FUZZ_CHECK(back[i] == bytes[i]);
    }
  }
  // Any text, valid or not: one byte per rune (an invalid byte is a rune).
  LANTO_FUZZ_CHECK(trackers::utf8_to_cp1251(bytes).size() == utf8::rune_count(bytes));
  return 0;
}

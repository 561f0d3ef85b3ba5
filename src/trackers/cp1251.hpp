// Windows-1251, the code page of NNM-Club's pages and search form.
#pragma once

#include <string>
#include <string_view>

namespace lanto::trackers {

// Windows-1251 bytes to UTF-8 (the one undefined byte, 0x98, becomes U+FFFD).
std::string cp1251_to_utf8(std::string_view bytes);
// UTF-8 to Windows-1251 bytes. A character the code page lacks (or a broken
// byte) becomes a blank, so the words around it still separate.
std::string utf8_to_cp1251(std::string_view text);
// The form encoding of a text for NNM-Club: Windows-1251 bytes, "+" for a
// blank, unreserved ASCII kept, every other byte %XX in upper case.
std::string cp1251(std::string_view text);

}  // namespace lanto::trackers

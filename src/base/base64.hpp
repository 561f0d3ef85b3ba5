// Base64 (RFC 4648, the standard alphabet): how a file travels inside JSON.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lanto::base64 {

std::string encode(std::string_view bytes);
// Padding optional; whitespace (a wrapped text) skipped. Kind::invalid for
// any other character or a length no encoding has.
Result<std::string> decode(std::string_view text);

}  // namespace lanto::base64

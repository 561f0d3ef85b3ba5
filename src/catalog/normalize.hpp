#pragma once

#include <string>
#include <string_view>

namespace lanto::catalog {

// The form names are indexed and searched under: lower case, "ё" as "е",
// letters and digits kept, every run of anything else one space, trimmed.
// "Ёлки-палки 2!" → "елки палки 2".
std::string normalize(std::string_view s);

}  // namespace lanto::catalog

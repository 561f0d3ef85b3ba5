// The program's logo: a 256 × 256 PNG linked into the program, answered at
// /img/logo and used as the window's icon.
#pragma once

#include <string_view>

namespace lanto {

std::string_view logo_png();

}  // namespace lanto

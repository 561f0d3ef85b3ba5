// The texts the window makes of service values: the Russian message for an
// error, sizes, shortened titles. No widgets.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace lanto::desktop {

// The message a viewer reads for an error (logged once, in English, as
// "shown to the viewer").
std::string human(const Error& e);

// "1.0 ГБ" from 2^30 bytes on, else "1024 МБ".
std::string size_text(int64_t bytes);

}  // namespace lanto::desktop

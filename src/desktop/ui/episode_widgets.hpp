// The episode tile and the file row of the title page and a torrent's
// file page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

// The episode's number large, "серия" under it, and the mark ("продолжить",
// "просмотрено") when given. Spoken as "Серия 5, просмотрено".
Tappable* episode_tile(int number, const std::string& mark, std::function<void()> tap);
// The play icon, the label (cut when too long) and the size.
Tappable* file_row(const std::string& label, int64_t size, std::function<void()> tap);

}  // namespace lanto::desktop

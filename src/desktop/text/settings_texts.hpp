// The settings page's texts made of service answers: why a value was
// refused, what "Проверить" found. No widgets.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The Russian message for a refused save: the field's name on the page and
// the reason ("Память для видео: от 64 до 6144 МБ"); a failed write says
// the file could not be written.
std::string settings_error(const Error& e);

// One line per tracker ("RuTor отвечает через прокси", "NNM-Club: зеркало
// отдаёт не страницу трекера"); a proxy that did not answer is said once,
// as "прокси не отвечает".
std::vector<std::string> check_lines(const std::vector<TrackerCheck>& checks);

// "8 ГБ", "512 МБ": the machine's memory beside the video memory field.
std::string ram_text(int64_t mb);

}  // namespace lanto::desktop

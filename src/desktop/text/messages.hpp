// The texts the window makes of service values: the Russian message for an
// error, sizes, shortened titles. No widgets.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The message a viewer reads for an error (logged once, in English, as
// "shown to the viewer").
std::string human(const Error& e);
// What the window tells of a notice from the service; empty for a kind it
// does not know.
std::string notice_text(const Notice& n);

// "1.0 ГБ" from 2^30 bytes on, "1024 МБ" from 2^20, else "78 КБ" (at least 1).
std::string size_text(int64_t bytes);

// A download rate: "340 КБ/с", "1.2 МБ/с".
std::string speed_text(int64_t bytes_per_second);
// The player dialog's line under its status: "Пиров: 3 · 1.2 МБ/с ·
// загружено 34 %"; empty when the service does not tell the speed (an
// older service: the dialog stays as it was).
std::string preload_details(const PreloadStatus& s);

// The name a title goes by on its card: "Без названия" for an empty one.
std::string display_name(const Title& t);
// What a screen reader says for a title's card: "Матрица, 1999, фильм".
std::string spoken_name(const Title& t);

// A card's second line: the year and the kind word joined by " · "
// ("2010 · фильм"); empty when neither is known.
std::string card_meta(const Title& t);
// A continue card's second line: "Сезон 2 · серия 5", "Серия 5",
// "осталось 12 мин", else the card's.
std::string continue_meta(const ContinueItem& item);

}  // namespace lanto::desktop

// Matching a voice-over's name against an audio track's name, the same in
// the service (which track to play) and the window (which track mpv plays).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lanto::voice {

// Whether one name contains the other once both are lower case without
// " ", "-", "_" and "."; an empty name never matches.
bool matches(std::string_view track_name, std::string_view voice);

// The seven kinds of voice-over, in their fixed order.
inline constexpr std::array<std::string_view, 7> kKinds = {
    "Дубляж", "Многоголосый", "Двухголосый", "Авторский", "Любительский", "Оригинал", "Субтитры"};

// The voice labels of many releases (one list per release): the seven
// kinds first (in their fixed order), then the rest by count, then by text.
std::vector<std::string> ranked(const std::vector<std::vector<std::string>>& per_release);

}  // namespace lanto::voice

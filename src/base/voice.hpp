// Matching a voice-over's name against an audio track's name, the same in
// the service (which track to play) and the window (which track mpv plays).
#pragma once

#include <string>
#include <string_view>

namespace lanto::voice {

// Lower case without " ", "-", "_" and ".".
std::string squash(std::string_view s);
// Whether one name contains the other once both are squashed; an empty
// name never matches.
bool matches(std::string_view track_name, std::string_view voice);

}  // namespace lanto::voice

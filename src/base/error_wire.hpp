// The kinds an error answer names over HTTP ({"error": text, "kind": name}):
// a small fixed set both the service and the window know.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace lanto {

// "not_found", "bad_request" (invalid), "forbidden", "unavailable" (also
// refused and canceled), "timeout" (deadline) or "internal" (every other kind).
std::string_view wire_kind(Kind k);

// The kind of a failure to get a video from its sources: what is missing
// (not found) or malformed (invalid) stays so; anything else (no peers, no
// tracker, no release, time-outs) is unavailable for now.
Kind source_failure(const Error& e);

// The kind back from its name; a name this build does not know (a newer
// service's) is Kind::none, the general failure.
Kind kind_from_wire(std::string_view name);

}  // namespace lanto

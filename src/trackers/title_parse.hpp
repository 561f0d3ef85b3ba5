// The title analysis with its way of matching chosen, for tests.
#pragma once

#include <string_view>

#include "trackers/release.hpp"

namespace lanto::trackers::detail {

// parse(), with every expression matched on its own instead of all at once
// in one pass (what parse falls back to when the one pass cannot run).
Info parse(std::string_view title, bool one_by_one);

}  // namespace lanto::trackers::detail

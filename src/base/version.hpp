// The program's own version, printed by `lanto version` and compared with the
// newest release by the update check.
#pragma once

namespace lanto {

inline constexpr const char* kVersion = "v0.2.0";

}  // namespace lanto

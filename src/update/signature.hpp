// Detached Ed25519 signatures of release archives.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::update {

inline constexpr size_t kSignatureBytes = 64;

// Checks that signature (64 raw bytes) signs the whole file under
// public_key (32 raw bytes). Errors are Russian: the viewer's log shows why an
// update was refused.
Outcome verify_file(const std::string& path, const std::string& signature,
                    const std::string& public_key);

}  // namespace lanto::update

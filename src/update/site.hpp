// Where releases come from and whom to trust: the download site and the
// public key that signs its release archives.
#pragma once

#include <string>

#include "base/error.hpp"

namespace lanto::update {

struct Site {
  std::string base_url;    // "https://<download host>", no trailing "/"
  std::string public_key;  // the raw 32-byte Ed25519 key
};

// The build's download site and release key. LANTO_DOWNLOAD_URL replaces the
// site and LANTO_UPDATE_PUBLIC_KEY (64 hex digits) the key, so a test can
// stand up a site of its own with a key of its own.
Result<Site> shipped_site();

// The host name shown to the viewer when an update fails.
std::string download_host();

// 64 hex digits -> 32 bytes.
Result<std::string> public_key_from_hex(const std::string& hex);

}  // namespace lanto::update

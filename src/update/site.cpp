#include "update/site.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "config/config.hpp"

#ifndef LANTO_RELEASE_PUBLIC_KEY
#error "LANTO_RELEASE_PUBLIC_KEY must name the release signing key"
#endif

namespace lanto::update {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

Result<std::string> public_key_from_hex(const std::string& hex) {
  if (hex.size() != 64)
    return fail("release key: want 64 hex digits, have " + std::to_string(hex.size()));
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = text::hex_digit_value(hex[i]);
    int lo = text::hex_digit_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail("release key: not a hex digit in " + hex);
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string download_host() {
  return config::download_host();
}

Result<Site> shipped_site() {
  Site s;
  s.base_url = env("LANTO_DOWNLOAD_URL");
  if (s.base_url.empty()) s.base_url = std::string("https://") + config::download_host();
  while (s.base_url.ends_with('/')) s.base_url.pop_back();
  std::string hex = env("LANTO_UPDATE_PUBLIC_KEY");
  auto key = public_key_from_hex(hex.empty() ? LANTO_RELEASE_PUBLIC_KEY : hex);
  if (!key) return fail(key.error());
  s.public_key = std::move(*key);
  return s;
}

}  // namespace lanto::update

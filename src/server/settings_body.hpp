// The settings a viewer changes from the window: what a request may carry,
// how it changes the saved record, and what the answer shows (never the
// proxy's password).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "config/config.hpp"

namespace lanto {

// POST /api/settings: any of these fields; the others stay as saved.
struct SettingsChange {
  std::optional<bool> tv_allowed;  // listen on every address, else loopback only
  std::optional<int64_t> port;
  std::optional<int64_t> cache_mb;
  std::optional<int64_t> upload_kib;
  std::optional<std::string> player;
  std::optional<std::string> proxy;           // a URL; its password may be left out
  std::optional<std::string> proxy_password;  // "" removes the saved one
  std::optional<bool> peer_proxy;
  std::optional<std::string> rutor_url;
  std::optional<std::string> nnm_url;
};
Result<SettingsChange> decode_settings(const std::string& body);

// The saved record with the change made. A proxy URL without a password keeps
// the saved password while it names the same user, host and port.
config::Config changed(const config::Config& saved, const SettingsChange& ch);

// What GET /api/settings shows.
struct SettingsView {
  config::Config saved;    // the file's values
  config::Config running;  // what the service runs with
  config::Limits limits;
  std::string file;  // the file's path
};
void write_json(JsonWriter& w, const SettingsView& v);

}  // namespace lanto

#include "config/extra.hpp"

#include <toml++/toml.h>

#include <array>
#include <sstream>
#include <string_view>

namespace lanto::config {

namespace {

constexpr std::array<std::string_view, 14> kTopKeys = {
    "listen",         "cache_mb",   "readahead_mb",   "upload_kib", "idle_drop_secs",
    "extra_trackers", "update_url", "player",         "proxy",      "peer_proxy",
    "rutor_url",      "nnm_url",    "config_version", "trackers"};

bool known(std::string_view key) {
  for (std::string_view k : kTopKeys)
    if (k == key) return true;
  return false;
}

std::string toml_text(const toml::table& t) {
  std::ostringstream out;
  // Plain double-quoted strings, like the rest of the file.
  out << toml::toml_formatter(
      t, toml::toml_formatter::default_flags & ~toml::format_flags::allow_literal_strings);
  std::string s = out.str();
  if (!s.empty() && s.back() != '\n') s += '\n';
  return s;
}

}  // namespace

Extra unknown_entries(const std::string& text) {
  toml::table t;
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {};
  }
  // Plain values first: they must come before the first table header.
  toml::table values, tables, trackers, tracker_tables;
  for (auto&& [key, node] : t) {
    if (known(key.str())) continue;
    bool is_table = node.is_table() || node.is_array_of_tables();
    (is_table ? tables : values).insert(key, node);
  }
  if (const toml::table* tr = t["trackers"].as_table()) {
    // A sub-table needs a header of its own: it goes after ours, whole.
    for (auto&& [key, node] : *tr) {
      if (key.str() == "rutor" || key.str() == "nnm") continue;
      (node.is_table() ? tracker_tables : trackers).insert(key, node);
    }
  }
  Extra e;
  if (!values.empty()) e.top += toml_text(values);
  if (!tables.empty()) e.top += "\n" + toml_text(tables);
  if (!trackers.empty()) {
    std::istringstream lines(toml_text(trackers));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) e.trackers += "  " + line + "\n";
  }
  if (!tracker_tables.empty()) {
    toml::table under;
    under.insert("trackers", std::move(tracker_tables));
    e.trackers += "\n" + toml_text(under);
  }
  return e;
}

}  // namespace lanto::config

// Reading config.toml with toml++; every key is type-checked, unknown keys ignored.
#include <toml++/toml.h>

#include <fmt/format.h>

#include "config/config.hpp"

namespace lanto::config {

namespace {

const char* type_name(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    default:
      return "date/time";
  }
}

std::string mismatch(const std::string& source, std::string_view key, const toml::node& n,
                     const char* want) {
  return fmt::format("{}: line {}: {}: expected {}, found {}", source, n.source().begin.line, key,
                     want, type_name(n));
}

Outcome get_string(const toml::table& t, const std::string& source, std::string_view key,
                   std::string& out) {
  const toml::node* n = t.get(key);
  if (!n) return {};
  if (!n->is_string()) return fail(mismatch(source, key, *n, "a string"), Kind::invalid);
  out = n->as_string()->get();
  return {};
}

Outcome get_int(const toml::table& t, const std::string& source, std::string_view key,
                int64_t& out) {
  const toml::node* n = t.get(key);
  if (!n) return {};
  if (!n->is_integer()) return fail(mismatch(source, key, *n, "an integer"), Kind::invalid);
  out = n->as_integer()->get();
  return {};
}

Outcome get_bool(const toml::table& t, const std::string& source, std::string_view key, bool& out) {
  const toml::node* n = t.get(key);
  if (!n) return {};
  if (!n->is_boolean()) return fail(mismatch(source, key, *n, "a boolean"), Kind::invalid);
  out = n->as_boolean()->get();
  return {};
}

}  // namespace

Outcome parse_over(const std::string& text, const std::string& source, Config& c) {
  toml::table t;
  try {
    t = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    return fail(fmt::format("{}: line {}: {}", source, e.source().begin.line, e.description()),
                Kind::invalid);
  }
  // Each value read in turn; the first wrong one is the error.
  for (const Outcome& s :
       {get_string(t, source, "listen", c.listen), get_int(t, source, "cache_mb", c.cache_mb),
        get_int(t, source, "readahead_mb", c.readahead_mb),
        get_int(t, source, "upload_kib", c.upload_kib),
        get_int(t, source, "idle_drop_secs", c.idle_drop_secs)})
    if (!s) return s;
  if (const toml::node* n = t.get("extra_trackers")) {
    if (!n->is_array())
      return fail(mismatch(source, "extra_trackers", *n, "an array"), Kind::invalid);
    std::vector<std::string> urls;
    for (const toml::node& e : *n->as_array()) {
      if (!e.is_string())
        return fail(mismatch(source, "extra_trackers", e, "a string"), Kind::invalid);
      urls.push_back(e.as_string()->get());
    }
    c.extra_trackers = std::move(urls);  // a list in the file replaces the default list whole
  }
  for (const Outcome& s :
       {get_string(t, source, "update_url", c.update_url),
        get_string(t, source, "player", c.player), get_string(t, source, "proxy", c.proxy),
        get_bool(t, source, "peer_proxy", c.peer_proxy),
        get_string(t, source, "rutor_url", c.rutor_url),
        get_string(t, source, "nnm_url", c.nnm_url),
        get_int(t, source, "config_version", c.version)})
    if (!s) return s;
  if (const toml::node* n = t.get("trackers")) {
    if (!n->is_table()) return fail(mismatch(source, "trackers", *n, "a table"), Kind::invalid);
    const toml::table& tr = *n->as_table();
    for (const Outcome& s : {get_bool(tr, source, "rutor", c.trackers.rutor),
                             get_bool(tr, source, "nnm", c.trackers.nnm)})
      if (!s) return s;
  }
  return {};
}

}  // namespace lanto::config

#include "server/settings_body.hpp"

#include <fmt/format.h>

#include "base/proxy_url.hpp"
#include "server/json_body.hpp"

namespace lanto {

namespace {

template <typename T>
Outcome read_field(const nlohmann::json& obj, const char* key, std::optional<T>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  bool ok;
  if constexpr (std::is_same_v<T, bool>)
    ok = it->is_boolean();
  else if constexpr (std::is_same_v<T, std::string>)
    ok = it->is_string();
  else
    ok = it->is_number_integer();
  if (!ok)
    return fail(fmt::format("field \"{}\": cannot decode {}", key, it->type_name()), Kind::invalid);
  out = it->get<T>();
  return {};
}

// The URL with `password`, or with the saved one when it names the same proxy.
std::string with_password(const std::string& url, const std::optional<std::string>& password,
                          const std::string& saved_url) {
  auto p = parse_proxy_url(url);
  if (!p) return url;  // refused later, with the reason
  if (password) {
    p->password = *password;
  } else if (p->password.empty()) {
    auto old = parse_proxy_url(saved_url);
    // Only to the same proxy: a password saved for https never goes out in clear.
    if (old && old->scheme == p->scheme && old->user == p->user && old->host == p->host &&
        old->port == p->port)
      p->password = old->password;
  }
  return p->full();
}

// The URL given (its password as with_password says), or the saved one.
std::string asked_proxy(const config::Config& saved, const std::optional<std::string>& proxy,
                        const std::optional<std::string>& password) {
  std::string url = proxy.value_or(saved.proxy);
  if (url.empty()) return url;
  return with_password(url, password, saved.proxy);
}

}  // namespace

Result<SettingsChange> decode_settings(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("settings: not an object", Kind::invalid);
  SettingsChange c;
  for (const Outcome& s :
       {read_field(*j, "tv_allowed", c.tv_allowed), read_field(*j, "port", c.port),
        read_field(*j, "cache_mb", c.cache_mb), read_field(*j, "upload_kib", c.upload_kib),
        read_field(*j, "player", c.player), read_field(*j, "proxy", c.proxy),
        read_field(*j, "proxy_password", c.proxy_password),
        read_field(*j, "peer_proxy", c.peer_proxy), read_field(*j, "rutor_url", c.rutor_url),
        read_field(*j, "nnm_url", c.nnm_url)})
    if (!s) return fail(s.error());
  return c;
}

config::Config changed(const config::Config& saved, const SettingsChange& ch) {
  config::Config c = saved;
  // The address changes only with the TV's access; a port alone keeps the
  // host the file names (a viewer's own "192.168.1.5" stays).
  bool was_network = config::listens_to_network(saved.listen);
  int64_t was_port = config::listen_port(saved.listen);
  bool network = ch.tv_allowed.value_or(was_network);
  int64_t port = ch.port.value_or(was_port);  // out of range: the check names it
  if (network != was_network || port != was_port) {
    size_t colon = saved.listen.rfind(':');
    std::string host = colon == std::string::npos ? "" : saved.listen.substr(0, colon);
    if (network != was_network || host.empty()) host = network ? "0.0.0.0" : "127.0.0.1";
    c.listen = host + ":" + std::to_string(port);
  }
  if (ch.cache_mb) c.cache_mb = *ch.cache_mb;
  if (ch.upload_kib) c.upload_kib = *ch.upload_kib;
  if (ch.player) c.player = *ch.player;
  if (ch.peer_proxy) c.peer_proxy = *ch.peer_proxy;
  if (ch.rutor_url) c.rutor_url = *ch.rutor_url;
  if (ch.nnm_url) c.nnm_url = *ch.nnm_url;
  c.proxy = asked_proxy(saved, ch.proxy, ch.proxy_password);
  return c;
}

void write_json(JsonWriter& w, const SettingsView& v) {
  auto proxy = parse_proxy_url(v.saved.proxy);
  w.begin_object();
  w.field("listen", v.saved.listen);
  w.field("tv_allowed", config::listens_to_network(v.saved.listen));
  w.field("port", config::listen_port(v.saved.listen));
  w.field("running_port", config::listen_port(v.running.listen));
  w.field("running_tv_allowed", config::listens_to_network(v.running.listen));
  w.field("cache_mb", v.saved.cache_mb);
  w.field("cache_mb_min", v.limits.cache_mb_min);
  w.field("cache_mb_max", v.limits.cache_mb_max);
  w.field("ram_mb", v.limits.ram_mb);
  w.field("upload_kib", v.saved.upload_kib);
  w.field("upload_kib_max", v.limits.upload_kib_max);
  w.field("player", v.saved.player);
  w.field("proxy", redact_proxy(v.saved.proxy));
  w.field("proxy_password_set", proxy && !proxy->password.empty());
  w.field("peer_proxy", v.saved.peer_proxy);
  w.field("rutor_url", v.saved.rutor_url);
  w.field("nnm_url", v.saved.nnm_url);
  w.field("restart_needed",
          v.saved.listen != v.running.listen || v.saved.cache_mb != v.running.cache_mb);
  w.field("file", v.file);
  w.end_object();
}

}  // namespace lanto

#include "base/http_client.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/proxy_url.hpp"
#include "base/text.hpp"

namespace lanto::httpc {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  Response res;
  size_t max_body;
  const BodySink* sink = nullptr;
  bool follow = true;  // redirects are followed: their heads are not the answer
};

size_t on_body(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  size_t len = size * n;
  if (t->sink != nullptr) return (*t->sink)(t->res, std::string_view(p, len)) ? len : 0;
  if (t->res.body.size() + len > t->max_body) {
    t->res.body.append(p, t->max_body - t->res.body.size());
    t->res.truncated = true;
    return 0;  // stops the transfer
  }
  t->res.body.append(p, len);
  return len;
}

size_t on_header(char* p, size_t size, size_t n, void* ud) {
  auto* t = static_cast<Transfer*>(ud);
  std::string_view line(p, size * n);
  if (line.starts_with("HTTP/")) {
    t->res.headers.clear();  // a new response (after a redirect or 100-continue)
    std::string_view rest = text::trim(line);
    size_t sp = rest.find(' ');
    t->res.status_line = sp == std::string_view::npos ? "" : std::string(rest.substr(sp + 1));
    t->res.status = std::atol(t->res.status_line.c_str());
    return size * n;
  }
  if (t->sink != nullptr && (line == "\r\n" || line == "\n")) {
    // The end of a head: a receiver sees the final one at once, so that it
    // can refuse a body by its status or announced length before any of it.
    bool interim =
        t->res.status < 200 || (t->follow && t->res.status >= 300 && t->res.status < 400 &&
                                !t->res.header("location").empty());
    if (!interim && !(*t->sink)(t->res, {})) return 0;
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->res.headers.emplace_back(text::to_lower_ascii(line.substr(0, colon)),
                                std::string(text::trim(line.substr(colon + 1))));
  }
  return size * n;
}

std::string method_word(const std::string& m) {
  std::string w = text::to_lower_ascii(m);
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

std::mutex& proxy_mu() {
  static std::mutex mu;
  return mu;
}
std::string& shared_proxy() {
  static std::string url;
  return url;
}

// What the proxy said of a transfer through it, beyond curl's own code.
struct ProxySaid {
  long socks = CURLPX_OK;  // CURLINFO_PROXY_ERROR
  long connect = 0;        // the HTTP proxy's answer to CONNECT
};

// A failure on the way through a proxy: the proxy itself (not there, silent,
// refusing us: Kind::unavailable or Kind::forbidden), or the site behind it
// (Kind::io), named so that a viewer is told the right one.
std::optional<Error> proxy_error(CURLcode result, const ProxySaid& said, const ProxyUrl& via) {
  auto err = [&](const char* what, Kind kind) {
    return Error(fmt::format("proxy {}: {}", via.address(), what), kind);
  };
  if (said.connect == 407 || said.socks == CURLPX_USER_REJECTED || said.socks == CURLPX_NO_AUTH ||
      said.socks == CURLPX_REPLY_NOT_ALLOWED)
    return err("refused the user or password", Kind::forbidden);
  if (said.connect != 0 || said.socks == CURLPX_REPLY_CONNECTION_REFUSED ||
      said.socks == CURLPX_REPLY_HOST_UNREACHABLE ||
      said.socks == CURLPX_REPLY_NETWORK_UNREACHABLE || said.socks == CURLPX_REPLY_TTL_EXPIRED ||
      said.socks == CURLPX_RESOLVE_HOST || said.socks == CURLPX_REPLY_GENERAL_SERVER_FAILURE)
    return err("could not reach the site", Kind::io);
  // Else the only connection made here, the one to the proxy, failed.
  if (result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_PROXY ||
      result == CURLE_COULDNT_CONNECT)
    return err(curl_easy_strerror(result), Kind::unavailable);
  return std::nullopt;
}

// Hosts reached without the proxy (CURLOPT_NOPROXY below).
bool direct_host(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string_view rest = std::string_view(url).substr(start);
  return rest.starts_with("localhost") || rest.starts_with("127.0.0.1") ||
         rest.starts_with("[::1]");
}

}  // namespace

void set_proxy(const std::string& url) {
  std::lock_guard g(proxy_mu());
  shared_proxy() = url;
}

std::string proxy() {
  std::lock_guard g(proxy_mu());
  return shared_proxy();
}

std::string Response::header(std::string_view name) const {
  std::string n = text::to_lower_ascii(name);
  for (const auto& [k, v] : headers) {
    if (k == n) return v;
  }
  return "";
}

namespace {

// The request's own proxy, else the process's; nothing for "".
Result<std::optional<ProxyUrl>> proxy_of(const Request& req) {
  std::string url = req.proxy ? *req.proxy : proxy();
  if (url.empty()) return std::optional<ProxyUrl>();
  auto p = parse_proxy_url(url);
  if (!p) return fail("proxy: " + p.error().text(), Kind::invalid);
  return std::optional<ProxyUrl>(std::move(*p));
}

void set_options(CURL* easy, const Request& req, Transfer& t, curl_slist* hdrs,
                 const std::optional<ProxyUrl>& via) {
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  if (req.decode_gzip) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (req.timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  if (via) {
    curl_easy_setopt(easy, CURLOPT_PROXY, via->full().c_str());  // curl keeps a copy
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  }
}

// What a finished transfer that did not succeed failed of.
Error transfer_error(CURLcode result, long os_errno, const std::optional<ProxyUrl>& via,
                     const ProxySaid& said) {
  if (result == CURLE_OPERATION_TIMEDOUT)
    return Error("Client.Timeout exceeded while awaiting headers", Kind::deadline);
  if (via) {
    if (auto e = proxy_error(result, said, *via)) return *e;
  }
  if (result == CURLE_COULDNT_CONNECT && os_errno == ECONNREFUSED)
    return Error("connection refused", Kind::refused);
  return Error(curl_easy_strerror(result), Kind::io);
}

}  // namespace

Result<Response> fetch(const Context& ctx, const Request& req) {
  global_init();
  std::string what = method_word(req.method) + " " + text::quote(req.url);
  if (auto e = ctx.err()) return fail(wrap(what, *e));
  auto via = proxy_of(req);
  if (!via) return fail(wrap(what, via.error()));

  Transfer t;
  t.max_body = req.max_body;
  if (req.sink) t.sink = &req.sink;
  t.follow = req.follow_redirects;
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* hdrs = nullptr;
  for (const auto& [k, v] : req.headers)
    hdrs = curl_slist_append(hdrs, (k + ": ").append(v).c_str());
  set_options(easy, req, t, hdrs, *via);
  curl_multi_add_handle(multi, easy);

  // Wakes the poll below as soon as the context ends.
  auto sub = ctx.on_done([multi] { curl_multi_wakeup(multi); });

  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished && !ctx.done()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        result = m->data.result;
        finished = true;
      }
    }
    if (finished) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  sub = {};  // before the multi handle goes
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.res.status);
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  ProxySaid said;
  curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &said.socks);
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &said.connect);
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  curl_slist_free_all(hdrs);

  if (!finished) {
    auto e = ctx.err();
    return fail(wrap(what, e ? *e : canceled_error()));
  }
  if (result == CURLE_WRITE_ERROR && t.res.truncated) return std::move(t.res);
  if (result != CURLE_OK) {
    bool proxied = via->has_value() && !direct_host(req.url);
    return fail(wrap(what, transfer_error(result, os_errno, proxied ? *via : std::nullopt, said)));
  }
  return std::move(t.res);
}

}  // namespace lanto::httpc

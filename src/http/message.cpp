#include "http/message.hpp"

#include <algorithm>

#include "base/error_wire.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace lanto::http {

namespace {
bool iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

std::string_view Headers::get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (iequal(f.name, name)) return f.value;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const Field& f : fields_) {
    if (iequal(f.name, name)) return true;
  }
  return false;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const Field& f : fields_) {
    if (iequal(f.name, name)) out.push_back(f.value);
  }
  return out;
}

void Headers::set(std::string_view name, std::string_view value) {
  remove(name);
  add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.push_back({std::string(name), std::string(value)});
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return iequal(f.name, name); });
}

std::string Request::param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

namespace {
// Calls fn(key, value) for each decoded pair of the query until it returns true.
template <typename Fn>
bool each_query_pair(std::string_view q, Fn fn) {
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto k = text::percent_decode(pair.substr(0, eq), true);
    auto v = text::percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!k || !v) continue;  // malformed pairs are skipped
    if (fn(*k, *v)) return true;
  }
  return false;
}
}  // namespace

std::string Request::query_value(std::string_view name) const {
  std::string out;
  each_query_pair(query, [&](const std::string& k, const std::string& v) {
    if (k != name) return false;
    out = v;
    return true;
  });
  return out;
}

bool Request::has_query(std::string_view name) const {
  return each_query_pair(query,
                         [&](const std::string& k, const std::string&) { return k == name; });
}

int status_for(Kind k) {
  switch (k) {
    case Kind::not_found:
      return 404;
    case Kind::invalid:
      return 400;
    case Kind::forbidden:
      return 403;
    case Kind::unavailable:
    case Kind::canceled:
    case Kind::refused:
      return 503;
    case Kind::deadline:
      return 504;
    default:
      return 500;
  }
}

namespace {

// The kind an answer of a fixed status names.
Kind kind_of_status(int status) {
  switch (status) {
    case 400:
    case 405:
    case 416:
      return Kind::invalid;
    case 403:
      return Kind::forbidden;
    case 404:
      return Kind::not_found;
    case 502:
    case 503:
      return Kind::unavailable;
    case 504:
      return Kind::deadline;
    default:
      return Kind::none;
  }
}

void answer(Response& res, int status, Kind kind, std::string_view text) {
  res.status = status;
  res.stream = nullptr;
  res.shared_body.reset();
  res.content_length.reset();
  res.headers.set("Content-Type", "application/json");
  res.headers.set("X-Content-Type-Options", "nosniff");
  JsonWriter w;
  w.begin_object().field("error", text).field("kind", wire_kind(kind)).end_object();
  res.body = w.take() + "\n";
}

}  // namespace

void error(Response& res, const Error& e) {
  Kind k = e.first_kind();
  answer(res, status_for(k), k, e.text());
}

void error(Response& res, Kind kind, std::string_view text) {
  answer(res, status_for(kind), kind, text);
}

void error(Response& res, int status, std::string_view text) {
  answer(res, status, kind_of_status(status), text);
}

std::string_view status_text(int s) {
  switch (s) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

}  // namespace lanto::http

// Requests and responses as plain values, so handlers are testable without sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto::http {

// Header fields in arrival order; names compare case-insensitively.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // The first value of a field, or "".
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  // Replaces every field of that name.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // the raw request target
  std::string path;    // target before "?", still percent-encoded
  std::string query;   // target after "?", without it
  Headers headers;
  std::string body;
  std::string peer_ip;  // the peer's address without port
  uint16_t peer_port = 0;
  Context ctx = Context::background();                     // ends when the client goes away
  std::map<std::string, std::string, std::less<>> params;  // route wildcards, decoded

  std::string param(std::string_view name) const;
  // First value of a query parameter (form-decoded), or "".
  std::string query_value(std::string_view name) const;
  bool has_query(std::string_view name) const;
};

// Where a streamed body goes; write returns false when the client is gone.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  virtual bool write(const char* data, size_t n) = 0;
  // Bytes written that the peer has not taken yet (still in the socket's
  // send queue); 0 when unknown.
  virtual int64_t unsent() const { return 0; }
  // Whether the peer hung up or the connection was cut.
  virtual bool peer_gone() const { return false; }
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A body kept elsewhere and shared between answers, sent instead of body.
  std::shared_ptr<const std::string> shared_body;
  // For large bodies: called after the headers are sent (never for HEAD).
  // content_length must then be set, or the connection closes after the body.
  std::function<void(BodyWriter&)> stream;
  std::optional<uint64_t> content_length;

  std::string_view body_view() const { return shared_body ? *shared_body : body; }
};

using Handler = std::function<void(Request&, Response&)>;

// The status of an error answer of a kind: not found 404, invalid (a bad
// request) 400, forbidden 403, unavailable 503, deadline 504, else 500.
int status_for(Kind k);

// Error answers: {"error": text, "kind": its wire name} and a line feed,
// the status from the kind (the first kind along the error's causes).
void error(Response& res, const Error& e);
void error(Response& res, Kind kind, std::string_view text);
// The same with a fixed status, for answers whose readers go by the status
// alone (players, image loaders, the frame's own refusals); the kind named
// is the status's.
void error(Response& res, int status, std::string_view text);

// The reason phrase of a status code ("Not Found").
std::string_view status_text(int status);

}  // namespace lanto::http

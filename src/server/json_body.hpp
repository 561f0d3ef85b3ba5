// Decoding request bodies: one JSON value, its first error as a short text,
// and the records of the routes that take a body.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "state/store.hpp"

namespace lanto {

// Parses the body; an empty body is "EOF", a syntax error reads like
// "syntax error at byte 7: ...".
Result<nlohmann::json> parse_json_body(const std::string& body);
// A string field that may be missing (empty) but not of another type.
Result<std::string> string_field(const nlohmann::json& obj, const char* key);
// A number field that may be missing (0) but not of another type.
Result<double> number_field(const nlohmann::json& obj, const char* key);
// A whole-number field that may be missing (0); a fraction, or a number
// outside the range of int, does not decode.
Result<int> int_field(const nlohmann::json& obj, const char* key);

// POST /api/open: {"kind", "value"}.
struct OpenBody {
  std::string kind;
  std::string value;
};
inline void write_json(JsonWriter& w, const OpenBody& b) {
  w.begin_object().field("kind", b.kind).field("value", b.value).end_object();
}
// One thing the window tells the viewer once: "state_kept" (the broken
// state.db was kept at `path`) or "state_read_only" (nothing is kept in the
// folder at `path`).
struct Notice {
  std::string kind;
  std::string path;
};
inline void write_json(JsonWriter& w, const Notice& n) {
  w.begin_object().field("kind", n.kind).field("path", n.path).end_object();
}
// POST /api/opening's answer: whether a window is there to take it.
struct OpeningAnswer {
  bool window = false;
};
inline void write_json(JsonWriter& w, const OpeningAnswer& a) {
  w.begin_object().field("window", a.window).end_object();
}
Result<OpenBody> decode_open(const std::string& body);
// Bounds on what a screen may have stored: ids and hashes, voice and
// quality words, an extra's name.
inline constexpr size_t kMostIdBytes = 128;
inline constexpr size_t kMostChoiceBytes = 128;
inline constexpr size_t kMostNameBytes = 1024;
// A title id from a path, before it is stored.
Outcome check_title_id(std::string_view id);
// POST /api/title/{id}/prefs: {"voice", "quality", "season"}.
Result<state::Prefs> decode_prefs(const std::string& body);
// POST /api/progress; any field of the wrong type makes the whole body
// unreadable ("bad progress").
Result<state::Progress> decode_progress(const std::string& body);

}  // namespace lanto

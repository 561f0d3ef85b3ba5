#include "server/json_body.hpp"

#include <utility>

#include "base/text.hpp"

namespace lanto {

namespace {
constexpr size_t kMaxErrorRunes = 160;

// Texts a screen sends to be stored, bounded so that no device can grow the
// state with one request: names and choices are short, an extra's name is a
// file name.
Result<std::string> bounded_field(const nlohmann::json& obj, const char* key, size_t most) {
  auto v = string_field(obj, key);
  if (!v) return v;
  if (v->size() > most)
    return fail(
        std::string("field \"") + key + "\": longer than " + std::to_string(most) + " bytes",
        Kind::invalid);
  return v;
}
}  // namespace

Outcome check_title_id(std::string_view id) {
  if (id.size() > kMostIdBytes)
    return fail("the title id is longer than " + std::to_string(kMostIdBytes) + " bytes",
                Kind::invalid);
  return {};
}

Result<nlohmann::json> parse_json_body(const std::string& body) {
  if (text::trim(body).empty()) return fail("EOF", Kind::invalid);
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error, or a number too large for any type (out_of_range).
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    // The library quotes the token it stopped at, which may be most of the
    // body: the answer stays a short sentence.
    return fail(text::shorten(what, kMaxErrorRunes), Kind::invalid);
  }
}

Result<std::string> string_field(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object())
    return fail(std::string("cannot decode ") + obj.type_name() + " into an object", Kind::invalid);
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string())
    return fail(
        std::string("field \"") + key + "\": cannot decode " + it->type_name() + " into a string",
        Kind::invalid);
  return it->get<std::string>();
}

Result<double> number_field(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object())
    return fail(std::string("cannot decode ") + obj.type_name() + " into an object", Kind::invalid);
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0.0;
  if (!it->is_number())
    return fail(
        std::string("field \"") + key + "\": cannot decode " + it->type_name() + " into a number",
        Kind::invalid);
  return it->get<double>();
}

Result<int> int_field(const nlohmann::json& obj, const char* key) {
  auto n = number_field(obj, key);
  if (!n) return fail(n.error());
  auto v = obj.find(key);  // number_field saw it: missing, null or a number
  if (v == obj.end() || v->is_null()) return 0;
  // Whole numbers only, as the client writes them; 1.5 or 1e300 would be
  // cut or overflow on the way to an int.
  bool whole = v->is_number_unsigned()
                   ? std::in_range<int>(v->get<uint64_t>())
                   : v->is_number_integer() && std::in_range<int>(v->get<int64_t>());
  if (!whole)
    return fail(std::string("field \"") + key + "\": cannot decode " + v->dump() + " into an int",
                Kind::invalid);
  return static_cast<int>(v->get<int64_t>());
}

Result<OpenBody> decode_open(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  auto kind = string_field(*j, "kind");
  if (!kind) return fail(kind.error());
  auto value = string_field(*j, "value");
  if (!value) return fail(value.error());
  return OpenBody{*kind, *value};
}

Result<state::Prefs> decode_prefs(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  auto voice = bounded_field(*j, "voice", kMostChoiceBytes);
  if (!voice) return fail(voice.error());
  auto quality = bounded_field(*j, "quality", kMostChoiceBytes);
  if (!quality) return fail(quality.error());
  auto season = int_field(*j, "season");
  if (!season) return fail(season.error());
  return state::Prefs{*voice, *quality, *season};
}

Result<state::Progress> decode_progress(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return fail(j.error());
  auto id = bounded_field(*j, "title_id", kMostIdBytes);
  auto hash = bounded_field(*j, "hash", kMostIdBytes);
  auto file = int_field(*j, "file");
  auto season = int_field(*j, "season");
  auto episode = int_field(*j, "episode");
  auto pos = number_field(*j, "position");
  auto dur = number_field(*j, "duration");
  if (!id || !hash || !file || !season || !episode || !pos || !dur)
    return fail("bad progress", Kind::invalid);
  auto fin = j->find("finished");
  if (fin != j->end() && !fin->is_null() && !fin->is_boolean())
    return fail("bad progress", Kind::invalid);
  bool finished = fin != j->end() && fin->is_boolean() && fin->get<bool>();
  auto extra = bounded_field(*j, "extra", kMostNameBytes);
  auto fraction = number_field(*j, "fraction");
  if (!extra || !fraction || *fraction < 0 || *fraction > 1)
    return fail("bad progress", Kind::invalid);
  // A time is finite and not negative (JSON has no NaN, but 1e308 is a number).
  constexpr double kMostSeconds = 1e7;
  if (*pos < 0 || *dur < 0 || *pos > kMostSeconds || *dur > kMostSeconds || *file < 0)
    return fail("bad progress", Kind::invalid);
  state::Progress p{*id, *hash, *file, *season, *episode, *pos, *dur, finished, 0};
  p.extra = *extra;
  p.fraction = *fraction;
  return p;
}

}  // namespace lanto

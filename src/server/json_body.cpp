#include "server/json_body.hpp"

#include "base/text.hpp"

namespace lanto {

Result<nlohmann::json> parse_json_body(const std::string& body) {
  if (text::trim(body).empty()) return fail("EOF", Kind::invalid);
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return fail(what, Kind::invalid);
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

}  // namespace lanto

// Decoding request bodies: one JSON value, its first error as a short text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace lanto {

// Parses the body; an empty body is "EOF", a syntax error reads like
// "syntax error at byte 7: ...".
Result<nlohmann::json> parse_json_body(const std::string& body);
// A string field that may be missing (empty) but not of another type.
Result<std::string> string_field(const nlohmann::json& obj, const char* key);
// A number field that may be missing (0) but not of another type.
Result<double> number_field(const nlohmann::json& obj, const char* key);

}  // namespace lanto

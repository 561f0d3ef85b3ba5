// Building blocks of the Media Station X documents the TV loads: the shared
// template, poster tiles, shelf pages, grids of pages. Every link starts with
// `base`, "http://" and the address the TV used.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "catalog/types.hpp"

namespace lanto::tv {

using Json = nlohmann::ordered_json;

// MSX's text-input plug-in page.
inline constexpr const char* kInputPlugin = "http://msx.benzac.de/interaction/input.html";

// The flag of the documents that actions replace in place: MSX replaces
// the shown content only when its "flag" equals the action's.
inline constexpr const char* kReplaceFlag = "lanto";
// The action that replaces the shown (flagged) content with the document at url.
std::string replace_content(const std::string& url);

const Json& shared_template();
Json heading(const std::string& text);
std::string image_key_path(const std::string& key);  // "shiki:" keys get a "/" first
Json poster_item(const std::string& base, double progress, const catalog::Title& t);
// Head items, then at most six tiles laid out on row 1.
Json shelf(const Json& head, std::vector<Json> items);
// Titles in pages of six, the head on the first page; at least one page.
Json grid(const std::string& base, const Json& head, const std::vector<catalog::Title>& titles,
          size_t max_pages);
Json pages_document(const std::string& headline, Json pages);
Json not_found();

}  // namespace lanto::tv

namespace nlohmann {
// Written through the service's JSON writer (its escapes and number forms).
inline void write_json(lanto::JsonWriter& w, const ordered_json& j) {
  switch (j.type()) {
    case json::value_t::object:
      w.begin_object();
      for (const auto& [k, v] : j.items()) {
        w.key(k);
        write_json(w, v);
      }
      w.end_object();
      break;
    case json::value_t::array:
      w.begin_array();
      for (const auto& v : j) write_json(w, v);
      w.end_array();
      break;
    case json::value_t::string:
      w.value(j.get_ref<const std::string&>());
      break;
    case json::value_t::boolean:
      w.value(j.get<bool>());
      break;
    case json::value_t::number_integer:
      w.value(j.get<int64_t>());
      break;
    case json::value_t::number_unsigned:
      w.value(j.get<uint64_t>());
      break;
    case json::value_t::number_float:
      w.value(j.get<double>());
      break;
    default:
      w.null();
  }
}
}  // namespace nlohmann

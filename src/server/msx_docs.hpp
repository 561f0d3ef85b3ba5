// Building blocks of the Media Station X documents the TV loads: the base
// URL, the shared template, poster tiles, shelf pages, grids of pages.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "catalog/types.hpp"
#include "http/message.hpp"

namespace lanto::msx {

using Json = nlohmann::ordered_json;

// MSX's text-input plug-in page.
inline constexpr const char* kInputPlugin = "http://msx.benzac.de/interaction/input.html";

// "http://" + the Host header as received: every link points back to the
// address the TV used.
std::string base_url(const http::Request& req);

// 200, JSON for any origin.
void msx_json(http::Response& res, const Json& doc);

const Json& shared_template();
Json heading(const std::string& text);
// "1998 · фильм"
std::string kind_label(const std::string& kind);
std::string image_key_path(const std::string& key);  // "shiki:" keys get a "/" first
Json poster_item(const std::string& base, double progress, const catalog::Title& t);
// Head items, then at most six tiles laid out on row 1.
Json shelf(const Json& head, std::vector<Json> items);
// Titles in pages of six, the head on the first page; at least one page.
Json grid(const std::string& base, const Json& head, const std::vector<catalog::Title>& titles,
          size_t max_pages);
Json pages_document(const std::string& headline, Json pages);
Json not_found();

}  // namespace lanto::msx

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

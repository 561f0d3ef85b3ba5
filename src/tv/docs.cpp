#include "tv/docs.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace lanto::tv {

std::string replace_content(const std::string& url) {
  return std::string("replace:content:") + kReplaceFlag + ":" + url;
}

const Json& shared_template() {
  static const Json kT = {{"type", "separate"},
                          {"layout", "0,0,2,4"},
                          {"color", "msx-glass"},
                          {"imageFiller", "cover"},
                          {"truncation", "title|titleFooter"}};
  return kT;
}

Json heading(const std::string& text) {
  return {{"type", "space"}, {"layout", "0,0,12,1"}, {"title", text}, {"offset", "0,0.3,0,0"}};
}

std::string image_key_path(const std::string& key) {
  return key.starts_with("shiki:") ? "/" + key : key;
}

Json poster_item(const std::string& base, double progress, const catalog::Title& t) {
  std::string year = t.year != 0 ? std::to_string(t.year) + " ·" : "";
  Json item = {
      {"title", t.name},
      {"titleFooter", std::string(text::trim(year + " " + std::string(kind_word(t.kind))))},
      {"action", "content:" + base + "/msx/title/" + text::path_segment_escape(t.id)},
      {"imageFiller", "cover"}};
  if (!t.poster.empty())
    item["image"] = base + "/img/w342" + image_key_path(t.poster);
  else
    item["icon"] = "movie";
  if (t.rating > 0) {
    item["badge"] = fmt::format("{:.1f}", t.rating);
    item["badgeColor"] = t.rating >= 7.5 ? "msx-green" : t.rating >= 6 ? "msx-yellow" : "msx-gray";
  }
  if (progress > 0) {
    item["progress"] = progress;
    item["progressColor"] = "msx-violet";
  }
  return item;
}

Json shelf(const Json& head, std::vector<Json> items) {
  Json page_items = head.is_array() ? head : Json::array();
  for (size_t i = 0; i < items.size() && i < 6; ++i) {
    Json& item = items[i];
    for (const auto& [k, v] : shared_template().items())
      if (!item.contains(k)) item[k] = v;
    item["layout"] = fmt::format("{},1,2,4", 2 * i);
    page_items.push_back(std::move(item));
  }
  return {{"items", std::move(page_items)}};
}

Json grid(const std::string& base, const Json& head, const std::vector<catalog::Title>& titles,
          size_t max_pages) {
  Json pages = Json::array();
  for (size_t start = 0; start < titles.size() && pages.size() < max_pages; start += 6) {
    std::vector<Json> items;
    for (size_t i = start; i < titles.size() && i < start + 6; ++i)
      items.push_back(poster_item(base, 0, titles[i]));
    pages.push_back(shelf(pages.empty() ? head : Json::array(), std::move(items)));
  }
  if (pages.empty()) pages.push_back(shelf(head, {}));
  return pages;
}

Json pages_document(const std::string& headline, Json pages) {
  return {{"type", "pages"},
          {"headline", headline},
          {"template", shared_template()},
          {"pages", std::move(pages)}};
}

Json not_found() {
  Json space = {
      {"type", "space"}, {"layout", "0,0,12,1"}, {"title", "Этот фильм больше недоступен"}};
  Json page = Json::object();
  page["items"] = Json::array({space});
  Json doc = {{"type", "pages"}, {"headline", "Не найдено"}};
  doc["pages"] = Json::array({page});
  return doc;
}

}  // namespace lanto::tv

// The properties Media Station X's documentation defines for each object
// type (docs/notes/msx-properties.md), and a check that a document uses no other.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tv/docs.hpp"

namespace lanto::tv {

inline const std::set<std::string> kStartProps = {"name", "version", "parameter", "welcome",
                                                  "launcher"};
inline const std::set<std::string> kMenuRootProps = {
    "name",      "version",     "reference", "flag",   "reuse",    "cache",    "restore",
    "refocus",   "transparent", "style",     "logo",   "logoSize", "headline", "background",
    "extension", "dictionary",  "menu",      "action", "data",     "ready",    "options"};
inline const std::set<std::string> kMenuItemProps = {
    "id",   "type",   "display", "enable",     "focus",         "execute",        "transparent",
    "icon", "image",  "label",   "background", "extensionIcon", "extensionLabel", "lineColor",
    "data", "options"};
inline const std::set<std::string> kContentRootProps = {"name",
                                                        "version",
                                                        "reference",
                                                        "flag",
                                                        "reuse",
                                                        "cache",
                                                        "restore",
                                                        "important",
                                                        "wrap",
                                                        "compress",
                                                        "preselect",
                                                        "refocus",
                                                        "transparent",
                                                        "type",
                                                        "preload",
                                                        "headline",
                                                        "background",
                                                        "extension",
                                                        "dictionary",
                                                        "template",
                                                        "items",
                                                        "pages",
                                                        "header",
                                                        "footer",
                                                        "inserts",
                                                        "overlay",
                                                        "underlay",
                                                        "action",
                                                        "data",
                                                        "ready",
                                                        "options",
                                                        "caption",
                                                        "captionUnderlay",
                                                        "navigationOffset",
                                                        "navigationSpan"};
inline const std::set<std::string> kPageProps = {
    "display",       "important", "wrap",    "compress", "transparent",     "headline",
    "background",    "area",      "offset",  "position", "template",        "items",
    "action",        "data",      "options", "caption",  "captionUnderlay", "navigationOffset",
    "navigationSpan"};
inline const std::set<std::string> kItemProps = {"id",
                                                 "type",
                                                 "key",
                                                 "layout",
                                                 "area",
                                                 "offset",
                                                 "display",
                                                 "enable",
                                                 "focus",
                                                 "execute",
                                                 "enumerate",
                                                 "compress",
                                                 "decompress",
                                                 "shortcut",
                                                 "round",
                                                 "break",
                                                 "group",
                                                 "color",
                                                 "title",
                                                 "titleHeader",
                                                 "titleFooter",
                                                 "label",
                                                 "icon",
                                                 "iconSize",
                                                 "headline",
                                                 "text",
                                                 "alignment",
                                                 "truncation",
                                                 "centration",
                                                 "separation",
                                                 "tag",
                                                 "tagColor",
                                                 "badge",
                                                 "badgeColor",
                                                 "stamp",
                                                 "stampColor",
                                                 "progress",
                                                 "progressColor",
                                                 "progressBackColor",
                                                 "wrapperColor",
                                                 "image",
                                                 "imageFiller",
                                                 "imageWidth",
                                                 "imageHeight",
                                                 "imageOverlay",
                                                 "imagePreload",
                                                 "imageLabel",
                                                 "imageColor",
                                                 "imageScreenFiller",
                                                 "imageBoundary",
                                                 "playerLabel",
                                                 "background",
                                                 "extensionIcon",
                                                 "extensionLabel",
                                                 "action",
                                                 "data",
                                                 "properties",
                                                 "live",
                                                 "selection",
                                                 "options"};

// The extended properties the pages use ("Extended Properties" in the notes).
inline const std::set<std::string> kExtendedProps = {"resume:position", "button:next:icon",
                                                     "button:next:action", "trigger:complete"};

inline void expect_props(const Json& obj, const std::set<std::string>& allowed,
                         const std::string& where) {
  ASSERT_TRUE(obj.is_object()) << where;
  for (const auto& [k, v] : obj.items()) {
    EXPECT_TRUE(allowed.contains(k)) << where << ": \"" << k << "\"";
    if (k != "properties") continue;
    for (const auto& [p, value] : v.items()) {
      EXPECT_TRUE(kExtendedProps.contains(p)) << where << ": property \"" << p << "\"";
      EXPECT_TRUE(value.is_string()) << where << ": property \"" << p << "\" is a string";
    }
  }
}

// Every "replace:content:" action names the flag the replaced documents
// carry ("replace:content:{FLAG}:{URL}"): without it MSX replaces nothing.
inline void expect_flagged_replaces(const Json& j, const std::string& where) {
  if (j.is_object()) {
    for (const auto& [k, v] : j.items()) {
      if (k == "action" && v.is_string()) {
        const std::string& a = v.get_ref<const std::string&>();
        const std::string verb = "replace:content:";
        for (size_t at = a.find(verb); at != std::string::npos; at = a.find(verb, at + 1))
          EXPECT_EQ(a.substr(at + verb.size(), 6), std::string(kReplaceFlag) + ":")
              << where << ": " << a;
      } else {
        expect_flagged_replaces(v, where);
      }
    }
  } else if (j.is_array()) {
    for (const auto& v : j) expect_flagged_replaces(v, where);
  }
}

inline void expect_content_root(const Json& doc, const std::string& where) {
  expect_props(doc, kContentRootProps, where);
  expect_flagged_replaces(doc, where);
  EXPECT_TRUE(doc["type"] == "pages" || doc["type"] == "list") << where;
  if (doc.contains("template")) expect_props(doc["template"], kItemProps, where + " template");
  if (doc.contains("items"))
    for (const auto& item : doc["items"]) expect_props(item, kItemProps, where + " item");
  if (doc.contains("pages") && doc["pages"].is_array()) {
    for (const auto& page : doc["pages"]) {
      expect_props(page, kPageProps, where + " page");
      for (const auto& item : page["items"]) expect_props(item, kItemProps, where + " page item");
    }
  }
}

inline void expect_menu_root(const Json& doc, const std::string& where) {
  expect_props(doc, kMenuRootProps, where);
  for (const auto& item : doc["menu"]) expect_props(item, kMenuItemProps, where + " menu item");
}

}  // namespace lanto::tv

// Keeps the catalog current from the download site: reads its index, fetches
// the delta made against our built-in snapshot and applies it.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "catalog/catalog.hpp"

namespace lanto::catalog {

// "index.json" under the catalog base URL.
struct Index {
  std::string latest;
  std::vector<std::pair<std::string, std::string>> deltas;  // base version → file name
};

// GETs url and decodes one JSON value into the target; with `compressed` the
// body is a gzip stream. Errors: transport (unchanged), "<url>: <status>",
// gzip and decoder errors.
Outcome fetch_json(const Context& ctx, const std::string& url, bool compressed, Index& out);
Outcome fetch_json(const Context& ctx, const std::string& url, bool compressed, Delta& out);

class Updater {
 public:
  Updater(Catalog& cat, std::string update_url) : cat_(cat), url_(std::move(update_url)) {}
  // One run under a 120 s deadline; nothing to do is no error.
  Outcome update_once(const Context& ctx);
  // Runs now and every 12 hours until ctx ends; returns at once without a URL.
  void update_catalog(const Context& ctx);

 private:
  Catalog& cat_;
  std::string url_;
};

}  // namespace lanto::catalog

/*
 * Brings the catalog up to date over HTTP: update_once() reads a plain JSON index, picks the delta
 * listed for this catalog's base, downloads it as gzip and hands its parts to the catalog. Both
 * fetch_json overloads share fetch_body() and differ only in the decoder. Errors travel up as
 * return values to update_catalog(), which logs them and keeps its schedule.
 */
#include "catalog/updater.hpp"

#include <nlohmann/json.hpp>

#include "base/gzip.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "catalog/decode.hpp"

namespace lanto::catalog {

namespace {

// Any status but 200 is an error, other 2xx codes included, so an error page never reaches a
// decoder.
Result<std::string> fetch_body(const Context& ctx, const std::string& url, bool compressed) {
  auto res = httpc::fetch(ctx, {.url = url});
  if (!res) return fail(res.error());
  if (res->status != 200) return fail(url + ": " + res->status_line);
  if (!compressed) return std::move(res->body);
  return gzip::decompress(res->body);
}

Outcome decode_index(const std::string& body, Index& out) {
  // The false turns exceptions off; bad input comes back as a discarded value, checked next.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return fail("json: invalid index document");
  if (!j.is_object()) return fail("json: index is not an object");
  // A missing or null "latest" leaves out untouched. In a fresh Index it is then empty, which
  // update_once() takes as nothing to do.
  if (auto l = j.find("latest"); l != j.end() && !l->is_null()) {
    if (!l->is_string()) return fail("json: \"latest\" is not a string");
    out.latest = l->get<std::string>();
  }
  if (auto d = j.find("deltas"); d != j.end() && !d->is_null()) {
    if (!d->is_object()) return fail("json: \"deltas\" is not an object");
    for (const auto& [base, name] : d->items()) {
      if (!name.is_string()) return fail("json: delta name for " + base + " is not a string");
      out.deltas.emplace_back(base, name.get<std::string>());
    }
  }
  return {};
}

}  // namespace

Outcome fetch_json(const Context& ctx, const std::string& url, bool compressed, Index& out) {
  auto body = fetch_body(ctx, url, compressed);
  if (!body) return fail(body.error());
  return decode_index(*body, out);
}

Outcome fetch_json(const Context& ctx, const std::string& url, bool compressed, Delta& out) {
  auto body = fetch_body(ctx, url, compressed);
  if (!body) return fail(body.error());
  return decode_json(*body, out);
}

Outcome Updater::update_once(const Context& parent) {
  // One deadline spans both downloads and the apply step, so a slow index leaves less time for the
  // delta.
  Context ctx = parent.with_timeout(std::chrono::seconds(120));
  std::string base = url_;
  while (!base.empty() && base.back() == '/') base.pop_back();
  Index idx;
  if (auto s = fetch_json(ctx, base + "/index.json", false, idx); !s) return s;
  // Versions compare as text, character by character, so they must be named to sort by age: "2"
  // counts as newer than "10".
  if (idx.latest.empty() || idx.latest <= cat_.version(ctx)) return {};
  // Points into idx.deltas, so idx must stay alive and unchanged until the delta's URL is built.
  const std::string* name = nullptr;
  for (const auto& [b, file] : idx.deltas)
    if (b == cat_.base()) name = &file;
  if (!name) return fail("no delta for base " + cat_.base() + " (a newer release is needed)");
  Delta d;
  if (auto s = fetch_json(ctx, base + "/" + text::path_segment_escape(*name), true, d); !s)
    return s;
  if (auto s = cat_.apply(ctx, d.base, d.version, d.upsert, d.remove, d.shelves); !s) return s;
  log::info("catalog updated", {{"version", d.version}, {"titles", d.upsert.size()}});
  return {};
}

void Updater::update_catalog(const Context& ctx) {
  if (url_.empty()) return;
  for (;;) {
    if (auto s = update_once(ctx); !s) log::warn("catalog update", {{"err", s.error()}});
    // The wait follows failures too, so a failed run is tried again after 12 hours, not at once.
    if (!ctx.sleep_for(std::chrono::hours(12))) return;
  }
}

}  // namespace lanto::catalog

// Catalog figures on the full-scale synthetic snapshot (19,376 titles):
// decoding (ours on simdjson against nlohmann::json in the same run), the
// lay-out of a fresh database, an open that needs no lay-out, and queries.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "base/files.hpp"
#include "base/gzip.hpp"
#include "catalog/catalog.hpp"
#include "catalog/decode.hpp"
#include "testkit/testkit.hpp"

using namespace lanto;
using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The same record filled through nlohmann::json, as a general-purpose decoder would.
catalog::Snapshot decode_nlohmann(const std::string& json) {
  auto j = nlohmann::json::parse(json);
  catalog::Snapshot s;
  s.version = j.value("version", "");
  for (const auto& t : j["titles"]) {
    catalog::Title x;
    x.id = t.value("id", "");
    x.kind = parse_title_kind(t.value("k", "")).value_or(TitleKind::movie);
    x.name = t.value("t", "");
    x.original = t.value("o", "");
    x.year = t.value("y", int64_t{0});
    x.poster = t.value("p", "");
    x.backdrop = t.value("b", "");
    x.rating = t.value("r", 0.0);
    x.votes = t.value("v", int64_t{0});
    x.genres = t.value("g", std::vector<std::string>{});
    x.pop = t.value("pop", 0.0);
    x.overview = t.value("d", "");
    s.titles.push_back(std::move(x));
  }
  for (const auto& sh : j["shelves"])
    s.shelves.push_back(
        {sh.value("id", ""), sh.value("name", ""), sh.value("ids", std::vector<std::string>{})});
  return s;
}

}  // namespace

int main() {
  auto gz = files::read(LANTO_SYNTH_CATALOG);
  if (!gz) {
    std::fprintf(stderr, "%s\n", gz.error().text().c_str());
    return 1;
  }
  auto json = gzip::decompress(*gz);
  std::printf("snapshot: %zu bytes gzip, %zu bytes JSON\n", gz->size(), json->size());

  double gunzip = median_ms(7, [&] { (void)gzip::decompress(*gz); });
  size_t titles = 0;
  double ours = median_ms(7, [&] {
    catalog::Snapshot s;
    (void)catalog::decode_json(*json, s);
    titles = s.titles.size();
  });
  double peer = median_ms(7, [&] { (void)decode_nlohmann(*json); });
  std::printf("gunzip            %8.1f ms\n", gunzip);
  std::printf("decode (simdjson) %8.1f ms  (%zu titles)\n", ours, titles);
  std::printf("decode (nlohmann) %8.1f ms  ratio ours/nlohmann = %.2f\n", peer, ours / peer);

  testkit::TempDir dir;
  std::string db = dir.file("catalog.db");
  auto t0 = Clock::now();
  auto cat = catalog::Catalog::open(Context::background(), {*gz, db});
  double layout = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!cat) {
    std::fprintf(stderr, "%s\n", cat.error().text().c_str());
    return 1;
  }
  cat->reset();
  double reopen = median_ms(5, [&] {
    (void)catalog::Catalog::open(Context::background(), {*gz, db});
  });
  std::printf("open with lay-out %8.1f ms\nopen, no lay-out  %8.1f ms (decode + schema)\n", layout,
              reopen);

  auto c = catalog::Catalog::open(Context::background(), {*gz, db});
  auto ctx = Context::background();
  auto us = [](double ms) { return ms * 1000; };
  std::printf("Search 'город'    %8.0f us\n",
              us(median_ms(50, [&] { (void)(*c)->search(ctx, "город", 60); })));
  std::printf("Search 'те зи'    %8.0f us\n",
              us(median_ms(50, [&] { (void)(*c)->search(ctx, "те зи", 60); })));
  std::printf("Browse by score   %8.0f us\n",
              us(median_ms(20, [&] { (void)(*c)->browse(ctx, {}); })));
  std::printf("Browse movie/year %8.0f us\n", us(median_ms(20, [&] {
                (void)(*c)->browse(ctx, {.kind = "movie", .sort = "year", .limit = 120});
              })));
  std::printf("Home 30           %8.0f us\n",
              us(median_ms(50, [&] { (void)(*c)->home(ctx, 30); })));
  std::printf("Genres movie      %8.0f us\n",
              us(median_ms(20, [&] { (void)(*c)->genres(ctx, "movie"); })));
  return 0;
}

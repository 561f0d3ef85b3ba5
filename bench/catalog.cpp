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

// Times each stage of the catalog's life in one process and prints the figures. Main reads and
// decompresses the snapshot once, then times decompression and both decoders on that same data,
// reporting medians. It next opens a catalog on a database in a temporary folder, which pays for
// the lay-out, and reopens the same path to show the cost without it. The last open stays alive
// for the queries, which are timed call by call, because their goal is set on the 99th percentile.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // The run counts used are odd, so this is the true middle: 7 runs give index 3, the fourth
  // smallest, and one slow run cannot move it far.
  return ms[ms.size() / 2];
}

// The same record filled through nlohmann::json, as a general-purpose decoder would.
catalog::Snapshot decode_nlohmann(const std::string& json) {
  auto j = nlohmann::json::parse(json);
  catalog::Snapshot s;
  s.version = j.value("version", "");
  // On a non-const object, [] inserts null for a missing key and a loop over null runs zero times.
  // With a const j, a missing key would be undefined behaviour.
  for (const auto& t : j["titles"]) {
    catalog::Title x;
    x.id = t.value("id", "");
    // An absent or unknown kind becomes movie, so the title is kept.
    x.kind = parse_title_kind(t.value("k", "")).value_or(TitleKind::movie);
    x.name = t.value("t", "");
    x.original = t.value("o", "");
    // The default's type decides what value() returns: a plain 0 would read the number as int
    // before widening it.
    x.year = t.value("y", int64_t{0});
    x.poster = t.value("p", "");
    x.backdrop = t.value("b", "");
    // With an integer default, a rating of 7.5 would be cut to 7.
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

// Runs fn(i) n times and prints the median and the 99th percentile.
void report(const char* what, int n, const std::function<void(int)>& fn) {
  std::vector<double> us;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    fn(i);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    // For 700 samples q = 0.99 gives index 693; for 100 it gives 99, the slowest call. The min
    // keeps q = 1 inside the vector.
    return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
  };
  std::printf("%-48s %8.0f  %8.0f\n", what, at(0.5), at(0.99));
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
    // A new record for every run, so its allocations are part of the time and nothing is reused.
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
  // Timed once only: after this open the database exists, and a repeat would measure the other
  // case.
  auto t0 = Clock::now();
  auto cat = catalog::Catalog::open(Context::background(), {*gz, db});
  double layout = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!cat) {
    std::fprintf(stderr, "%s\n", cat.error().text().c_str());
    return 1;
  }
  // Releases the first catalog, so it is not held while the reopens are timed.
  cat->reset();
  double reopen = median_ms(5, [&] {
    (void)catalog::Catalog::open(Context::background(), {*gz, db});
  });
  std::printf("open with lay-out %8.1f ms\nopen, no lay-out  %8.1f ms (decode + schema)\n", layout,
              reopen);

  auto c = catalog::Catalog::open(Context::background(), {*gz, db});
  auto ctx = Context::background();
  std::printf("\nqueries in process (goal: p99 <= 1000 us)      p50 us    p99 us\n");
  auto genres = (*c)->genres(ctx, "movie").value_or(std::vector<std::string>{});
  std::string genre = genres.empty() ? "" : genres[genres.size() / 2];
  std::vector<std::string> words = {"город", "те зи", "а", "матрица", "star", "звезда ночь", "z"};
  // The texts take turns, 100 calls each; the loop below then times each text alone, showing which
  // one drives the combined p99.
  report("Search (7 texts, limit 60)", 700,
         [&](int i) { (void)(*c)->search(ctx, words[static_cast<size_t>(i) % words.size()], 60); });
  for (const auto& w : words) {
    std::string what = "  \"" + w + "\"";
    report(what.c_str(), 100, [&](int) { (void)(*c)->search(ctx, w, 60); });
  }
  std::vector<catalog::BrowseQuery> browses;
  for (const char* sort : {"", "rating", "year"})
    for (const char* kind : {"", "movie", "anime"})
      for (bool with_genre : {false, true})
        for (int64_t year : {int64_t{0}, int64_t{2010}})
          for (int64_t offset : {int64_t{0}, int64_t{600}})
            browses.push_back({.kind = kind,
                               .genre = with_genre ? genre : "",
                               .year = year,
                               .sort = sort,
                               .limit = 60,
                               .offset = offset});
  // 3 sorts x 3 kinds x 2 genre x 2 year x 2 offset choices make 72 shapes; 20 rounds give 1440
  // calls.
  report("Browse (72 shapes: sorts, kinds, genre, year, page)",
         20 * static_cast<int>(browses.size()),
         [&](int i) { (void)(*c)->browse(ctx, browses[static_cast<size_t>(i) % browses.size()]); });
  report("Home 30", 200, [&](int) { (void)(*c)->home(ctx, 30); });
  report("Genres (3 kinds)", 300, [&](int i) {
    static const char* kinds[] = {"movie", "tv", "anime"};
    (void)(*c)->genres(ctx, kinds[i % 3]);
  });
  return 0;
}

// Catalog snapshots and deltas as the download site might send them (JSON,
// or gzip when the input starts like gzip). Property: whatever decodes,
// written back with the service's own JSON writer, decodes to the same
// record: no field is lost, cut or misread.
#include <cstdint>
#include <string_view>

#include "base/json_writer.hpp"
#include "catalog/decode.hpp"
#include "check.hpp"

using namespace lanto;
using namespace lanto::catalog;

namespace {

bool same(const Snapshot& a, const Snapshot& b) {
  return a.version == b.version && a.titles == b.titles && a.shelves == b.shelves;
}
bool same(const Delta& a, const Delta& b) {
  return a.base == b.base && a.version == b.version && a.upsert == b.upsert &&
         a.remove == b.remove && a.shelves == b.shelves;
}

template <typename T>
void round_trip(std::string_view in, bool gz) {
  T first;
  if (!(gz ? decode_gz(in, first) : decode_json(in, first))) return;
  JsonWriter w;
  w.value(first);
  T again;
  auto ok = decode_json(w.str(), again);
  if (!ok) std::fprintf(stderr, "%s\n%s\n", w.str().c_str(), ok.error().text().c_str());
  LANTO_FUZZ_CHECK(ok);
  LANTO_FUZZ_CHECK(same(first, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  bool gz = in.starts_with("\x1f\x8b");
  round_trip<Snapshot>(in, gz);
  round_trip<Delta>(in, gz);
  return 0;
}

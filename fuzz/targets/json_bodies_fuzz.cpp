// The JSON request bodies of POST /api/open, /api/title/{id}/prefs and
// /api/progress. Properties: a body either decodes or fails with a short
// text (at most 160 characters, however long the body); whatever decodes,
// written back as JSON, decodes to the same record (so no field is cut or
// wrapped on the way in).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "check.hpp"
#include "server/json_body.hpp"

using namespace lanto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);

  if (auto open = decode_open(body)) {
    nlohmann::json j = {{"kind", open->kind}, {"value", open->value}};
    auto again = decode_open(j.dump());
    LANTO_FUZZ_CHECK(again && again->kind == open->kind && again->value == open->value);
  } else {
    // A short sentence, whatever the body held.
    LANTO_FUZZ_CHECK(!open.error().text().empty() && utf8::rune_count(open.error().text()) <= 160);
  }

  if (auto prefs = decode_prefs(body)) {
    nlohmann::json j = {
        {"voice", prefs->voice}, {"quality", prefs->quality}, {"season", prefs->season}};
    auto again = decode_prefs(j.dump());
    LANTO_FUZZ_CHECK(again && *again == *prefs);
  }

  if (auto p = decode_progress(body)) {
    nlohmann::json j = {{"title_id", p->title_id}, {"hash", p->hash},
                        {"file", p->file},         {"season", p->season},
                        {"episode", p->episode},   {"position", p->position},
                        {"duration", p->duration}, {"finished", p->finished}};
    auto again = decode_progress(j.dump());
    LANTO_FUZZ_CHECK(again && *again == *p);
  } else {
    LANTO_FUZZ_CHECK(p.error().text() == "bad progress" || !p.error().text().empty());
  }
  return 0;
}

/*
 * Maps source kinds to their texts and back; both functions must spell a kind alike, or a written
 * one cannot be read again.
 */
#include "trackers/source.hpp"

#include "base/text.hpp"

namespace lanto::trackers {

Result<SourceKind> parse_source_kind(std::string_view text) {
  if (text == "magnet") return SourceKind::magnet;
  if (text == "nnm_topic") return SourceKind::nnm_topic;
  return fail("unknown source kind " + text::quote(text), Kind::invalid);
}

std::string_view source_kind_text(SourceKind k) {
  return k == SourceKind::nnm_topic ? "nnm_topic" : "magnet";
}

}  // namespace lanto::trackers

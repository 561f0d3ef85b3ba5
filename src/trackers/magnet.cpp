/*
 * Returns the value unchanged for the kind "magnet"; any other kind gives an error quoting it.
 */
#include "base/text.hpp"
#include "trackers/client.hpp"

namespace lanto::trackers {

Result<std::string> Client::Magnet(const Context&, const std::string& kind, const std::string& value) const {
  if (kind == "magnet") return value;
  return fail("unknown source kind " + text::quote(kind), Kind::invalid);
}

}  // namespace lanto::trackers

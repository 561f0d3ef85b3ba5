// The tracker client: searches of the trackers' pages and magnet links of
// their releases.
#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "trackers/source.hpp"

namespace lanto::trackers {

class Client {
 public:
  // The magnet link of a source. Kind "magnet" is the link itself.
  Result<std::string> Magnet(const Context& ctx, const std::string& kind, const std::string& value) const;
};

}  // namespace lanto::trackers

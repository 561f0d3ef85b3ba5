// Is there a newer release, and can this installation replace itself?
#pragma once

#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "update/site.hpp"

namespace lanto::update {

struct Latest {
  std::string version;  // as the version file gives it ("v0.3.0")
  bool newer = false;
};

// Reads "/downloads/version.txt" (15 s at most on top of ctx).
Result<Latest> latest(const Context& ctx, const Site& site, std::string_view current);

// Fails with a Russian text when the program's folder cannot be written.
Outcome supported(const std::string& install_dir);

}  // namespace lanto::update

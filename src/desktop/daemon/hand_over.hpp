// `lanto open ARG…`: a viewer's magnet, .torrent file or URL of one, handed
// to the running instance (started when none runs), whose window opens it.
// The window reads files and shows every refusal in Russian; this side only
// says what each argument is.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace lanto::desktop {

// What a window is handed: "magnet", "url" (http or https) or "file" (a
// local path, a file:// URI's decoded).
struct HandOver {
  std::string kind;
  std::string value;
  bool operator==(const HandOver&) const = default;
};

// The hand-over an argument names: a magnet URI, an http(s) URL, a file://
// URI or a path (made absolute: the window may run elsewhere).
HandOver hand_over_of(const std::string& arg);

// Hands each argument to the instance at `base`: when none answers, starts
// the tray daemon (`lanto`, whose window takes them); when no window is
// there to take them, starts one (`lanto ui <base>`).
Outcome run_open(const std::string& base, const std::vector<std::string>& args);

}  // namespace lanto::desktop

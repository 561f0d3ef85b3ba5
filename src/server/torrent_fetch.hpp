// A .torrent file named by an http(s) URL, fetched by the service (through
// the proxy setting, as every outgoing request) within the size bound.
#pragma once

#include <chrono>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto {

// How long a download of a .torrent may take, whole.
inline constexpr std::chrono::seconds kTorrentFetchWait{20};

// The file's bytes. Kind::invalid for a URL that is not http(s), a web page
// instead of a torrent, or a file over the bound; Kind::deadline when the
// site does not answer in time; the status for any other answer.
Result<std::string> fetch_torrent_file(const Context& ctx, const std::string& url);

}  // namespace lanto

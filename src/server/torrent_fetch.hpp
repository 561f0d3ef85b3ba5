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
// instead of a torrent, a file over the bound or a refusal (4xx);
// Kind::deadline when the site does not answer in time; unavailable for its
// failures (5xx). Errors name the URL as url_for_log() writes it.
Result<std::string> fetch_torrent_file(const Context& ctx, const std::string& url);

// The URL without what may be a secret: "user:pass@" dropped and the query
// shown as "?…" (a private tracker's passkey rides in either).
std::string url_for_log(const std::string& url);

}  // namespace lanto

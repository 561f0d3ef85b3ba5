// A viewer's own link or file on its way to the service: the file read into
// the request, and the Russian words for each way it can be refused. No widgets.
#pragma once

#include <string>

#include "base/error.hpp"
#include "base/own_torrents.hpp"
#include "desktop/api/records.hpp"

namespace lanto::desktop {

// The largest file the window sends (what the service takes, and one byte
// more, so that the service says it is too large).
inline constexpr int64_t kMostTorrentBytes = kMaxTorrentFile + 1;

// The source POST /api/open takes for a hand-over: a "file" is read and
// sent as "torrent" bytes in base64; "magnet" and "url" go as they are.
// Kind::not_found for a file that is not there, io for one that cannot be read.
Result<Source> open_request_of(const Source& handed);

// What the window says when an opening fails, from the error's English text
// and kind.
std::string open_error_text(const Error& e);

// The title progress of a torrent of the viewer's own is kept under.
Title torrent_title(const InfoHash& hash, const std::string& name);

}  // namespace lanto::desktop

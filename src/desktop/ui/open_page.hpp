// A viewer's own link or file: handed over by `lanto open`, pasted into the
// search field or dropped on the window; opened on the service and shown on
// its release page.
#pragma once

#include <string>

#include "desktop/api/records.hpp"
#include "desktop/ui/page_context.hpp"

namespace lanto::desktop {

// Opens a source ("magnet", "url", or "file" with a local path) and pushes
// its release page; a refusal is said in Russian and opens nothing.
void open_handed(const PageContext& pages, const Source& handed);
// A torrent's release page by its hash (a torrent of the continue shelf).
void open_torrent(const PageContext& pages, const InfoHash& hash);

// Whether the search field's text is a link to open rather than to search.
bool is_magnet_text(const std::string& text);

}  // namespace lanto::desktop

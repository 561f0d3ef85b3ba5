#include "server/torrent_fetch.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "base/text.hpp"
#include "engine/torrent_file.hpp"

namespace lanto {

namespace {

bool web_url(const std::string& url) {
  std::string lower = text::to_lower_ascii(url.substr(0, 8));
  size_t start = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
  return start > 0 && url.size() > start && url[start] != '/' && url[start] != '?' &&
         url.find_first_of(" \r\n\t") == std::string::npos;
}

// What the first bytes say: a page or a document, not a bencoded file.
bool looks_like_a_page(const httpc::Response& r) {
  std::string type = text::to_lower_ascii(r.header("content-type"));
  if (type.starts_with("text/html") || type.starts_with("application/xhtml")) return true;
  size_t first = r.body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && r.body[first] == '<';
}

}  // namespace

Result<std::string> fetch_torrent_file(const Context& ctx, const std::string& url) {
  if (!web_url(url)) return fail("not an http or https URL: " + text::quote(url), Kind::invalid);
  httpc::Request req;
  req.url = url;
  req.timeout = kTorrentFetchWait;
  req.max_body = static_cast<size_t>(engine::kMaxTorrentFile) + 1;
  req.headers.emplace_back("Accept", "application/x-bittorrent, */*;q=0.5");
  auto got = httpc::fetch(ctx, req);
  if (!got) return fail(got.error());
  if (got->status != 200)
    return fail(fmt::format("Get {}: {}", text::quote(url), got->status_line),
                got->status == 404 ? Kind::not_found : Kind::none);
  if (got->truncated || std::ssize(got->body) > engine::kMaxTorrentFile)
    return fail(
        fmt::format("the torrent file is larger than {} MiB", engine::kMaxTorrentFile >> 20),
        Kind::invalid);
  if (looks_like_a_page(*got))
    return fail("the address answered with a web page, not a torrent file", Kind::invalid);
  return std::move(got->body);
}

}  // namespace lanto

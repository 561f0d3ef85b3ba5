#include "server/torrent_fetch.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "base/text.hpp"
#include "engine/torrent_file.hpp"

namespace lanto {

namespace {

bool web_url(const std::string& url) {
  size_t start = text::starts_with_any_case(url, "http://")    ? 7
                 : text::starts_with_any_case(url, "https://") ? 8
                                                               : 0;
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

std::string url_for_log(const std::string& url) {
  // A private tracker's passkey rides in the query or the user part.
  size_t scheme = url.find("://");
  size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("?#", from);
  std::string base = url.substr(0, end);
  size_t at = base.find('@', from);
  size_t slash = base.find('/', from);
  if (at != std::string::npos && (slash == std::string::npos || at < slash))
    base.erase(from, at + 1 - from);
  return end == std::string::npos ? base : base + "?…";
}

Result<std::string> fetch_torrent_file(const Context& ctx, const std::string& url) {
  if (!web_url(url))
    return fail("not an http or https URL: " + text::quote(url_for_log(url)), Kind::invalid);
  httpc::Request req;
  req.url = url;
  req.timeout = kTorrentFetchWait;
  req.max_body = static_cast<size_t>(kMaxTorrentFile) + 1;
  req.headers.emplace_back("Accept", "application/x-bittorrent, */*;q=0.5");
  auto got = httpc::fetch(ctx, req);
  std::string named = "Get " + text::quote(url_for_log(url));
  // The client's error names the whole URL: told again without its secrets.
  if (!got) {
    const Error* why = got.error().cause();
    return fail(why ? wrap(named, *why) : Error(named + ": no answer", got.error().first_kind()));
  }
  // The site's refusal is the link's fault; its failure, for now.
  if (got->status != 200)
    return fail(named + ": " + got->status_line,
                got->status >= 500 ? Kind::unavailable : Kind::invalid);
  if (got->truncated || std::ssize(got->body) > kMaxTorrentFile)
    return fail(fmt::format("the torrent file is larger than {} MiB", kMaxTorrentFile >> 20),
                Kind::invalid);
  if (looks_like_a_page(*got))
    return fail("the address answered with a web page, not a torrent file", Kind::invalid);
  return std::move(got->body);
}

}  // namespace lanto

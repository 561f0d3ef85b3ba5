#include "engine/torrent_file.hpp"

#include <fmt/format.h>

#include <libtorrent/torrent_info.hpp>

#include "base/text.hpp"

namespace lanto::engine {

Result<std::shared_ptr<const lt::torrent_info>> read_torrent_file(std::string_view bytes) {
  if (std::ssize(bytes) > kMaxTorrentFile)
    return fail(fmt::format("the torrent file is larger than {} MiB", kMaxTorrentFile >> 20),
                Kind::invalid);
  // A bencoded dictionary starts with "d": anything else (a web page, a
  // picture, an empty file) is not worth the decoder's words.
  if (bytes.empty() || bytes.front() != 'd') return fail("not a torrent file", Kind::invalid);
  lt::error_code ec;
  std::shared_ptr<const lt::torrent_info> ti;
  try {
    ti = std::make_shared<const lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())), ec,
        lt::from_span);
  } catch (const std::exception& e) {
    return fail(std::string("not a torrent file: ") + e.what(), Kind::invalid);
  }
  if (ec) return fail("not a torrent file: " + ec.message(), Kind::invalid);
  if (!ti->is_valid() || ti->num_files() == 0)
    return fail("not a torrent file: it lists no files", Kind::invalid);
  return ti;
}

namespace {

bool all_of(std::string_view s, std::string_view alphabet) {
  return s.find_first_not_of(alphabet) == std::string_view::npos;
}

}  // namespace

Outcome check_magnet(std::string_view magnet) {
  std::string lower = text::to_lower_ascii(magnet);
  if (!lower.starts_with("magnet:?")) return fail("not a magnet link", Kind::invalid);
  std::string_view query = std::string_view(lower).substr(8);
  bool v2 = false;
  std::string_view v1;
  bool has_v1 = false;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // "xt", or a numbered "xt.1" as some clients write several.
    if (!part.starts_with("xt=") && !part.starts_with("xt.")) continue;
    std::string_view value =
        part.substr(part.find('=') == std::string_view::npos ? part.size() : part.find('=') + 1);
    if (value.starts_with("urn:btih:")) {
      v1 = value.substr(9);
      has_v1 = true;
    } else if (value.starts_with("urn:btmh:")) {
      v2 = true;
    }
  }
  if (!has_v1 && !v2) return fail("the magnet link has no info-hash", Kind::invalid);
  if (has_v1 && !(v1.size() == 40 && all_of(v1, "0123456789abcdef")) &&
      !(v1.size() == 32 && all_of(v1, "abcdefghijklmnopqrstuvwxyz234567")))
    return fail(fmt::format("the magnet link's info-hash has {} characters, not 40 hexadecimal "
                            "digits or 32 base32 letters",
                            v1.size()),
                Kind::invalid);
  return {};
}

}  // namespace lanto::engine

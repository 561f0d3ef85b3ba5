// What a viewer's own link or file goes through before the engine: base64
// (its round trip), the magnet check and the .torrent reader. Properties:
// nothing crashes; what encodes decodes back; a file the reader takes lists
// files and is within the bound; a magnet taken names a hash.
#include <cstdint>
#include <string>
#include <string_view>

#include <libtorrent/torrent_info.hpp>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "check.hpp"
#include "engine/torrent_file.hpp"

using namespace lanto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  LANTO_FUZZ_CHECK(base64::decode(base64::encode(in)) == std::string(in));
  if (auto decoded = base64::decode(in)) LANTO_FUZZ_CHECK(decoded->size() <= in.size());
  if (engine::check_magnet(in)) {
    std::string lower = text::to_lower_ascii(in);
    LANTO_FUZZ_CHECK(lower.starts_with("magnet:?"));
    LANTO_FUZZ_CHECK(lower.find("=urn:btih:") != std::string::npos ||
                     lower.find("=urn:btmh:") != std::string::npos);
  }
  if (auto meta = engine::read_torrent_file(in)) {
    LANTO_FUZZ_CHECK((*meta)->num_files() > 0);
    LANTO_FUZZ_CHECK(std::ssize(in) <= kMaxTorrentFile);
  }
  return 0;
}

/*
 * Finds the resume file mpv keeps for a stream and pulls the position and audio track out of it.
 * The lookup hashes the URL, so it must be byte for byte the one the player was given.
 */
#include "desktop/player/watch_later.hpp"

#include <openssl/evp.h>

#include <cmath>
#include <fstream>

#include "base/decimal.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace lanto::desktop {

std::string watch_later_dir() {
  return paths::join(paths::program_config_dir(), "watch_later");
}

std::string watch_later_name(const std::string& url) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  // EVP_Digest sets this to 16 for MD5, giving 32 hex digits.
  unsigned int len = 0;
  EVP_Digest(url.data(), url.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

WatchLater read_watch_later(const std::string& dir, const std::string& url) {
  WatchLater w;
  std::ifstream in(paths::join(dir, watch_later_name(url)));
  if (!in) return w;
  w.found = true;
  std::string line;
  // A key that occurs twice keeps its last value.
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key = text::trim(std::string_view(line).substr(0, eq));
    std::string_view value = text::trim(std::string_view(line).substr(eq + 1));
    if (key == "aid") w.aid = parse_int_param(value).value_or(0);
    if (key == "start") {
      double start = parse_param<double>(value).value_or(0);
      // Infinity, NaN and negative positions all become 0, the start of the stream.
      w.start = std::isfinite(start) && start > 0 ? start : 0;
    }
  }
  return w;
}

}  // namespace lanto::desktop

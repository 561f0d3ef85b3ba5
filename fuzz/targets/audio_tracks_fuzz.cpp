// libFuzzer target: AudioTracks over arbitrary bytes must end with tracks or an
// error, never crash, read past its limit or allocate a claimed size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/tracks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the read limit, so limits below the data size are tried too.
  int64_t limit = size ? static_cast<int64_t>(data[0]) * 64 + 1 : 0;
  size_t pos = 0;
  int64_t served = 0;
  auto read = [&](char* dst, int64_t n) -> lanto::Result<int64_t> {
    if (pos >= size) return lanto::fail("EOF", lanto::Kind::eof);
    size_t take = std::min<size_t>(static_cast<size_t>(n), size - pos);
    std::memcpy(dst, data + pos, take);
    pos += take;
    served += static_cast<int64_t>(take);
    return static_cast<int64_t>(take);
  };
  auto tracks = lanto::media::audio_tracks(read, limit);
  if (served > limit) std::abort();  // read past the limit
  if (tracks) {
    for (const auto& t : *tracks) {
      if (t.number <= 0) std::abort();
    }
  }
  return 0;
}

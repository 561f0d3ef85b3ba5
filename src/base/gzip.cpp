#include "base/gzip.hpp"

#include <zlib.h>

#include <cstring>

namespace lanto::gzip {

Result<std::string> decompress(std::string_view data) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return fail("gzip: cannot start the decoder");
  std::string out;
  out.reserve(data.size() * 3);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[1 << 16];
  Outcome result;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      inflateReset(&zs);  // a further member follows
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      result = fail("gzip: unexpected EOF");
      break;
    }
    if (rc != Z_OK) {
      result = fail(std::string("gzip: ") + (zs.msg ? zs.msg : "invalid data"));
      break;
    }
  }
  inflateEnd(&zs);
  if (!result) return fail(result.error());
  return out;
}

std::string compress(std::string_view data, const std::string& file_name) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  gz_header head{};
  std::string name = file_name;
  head.name = reinterpret_cast<Bytef*>(name.data());
  head.os = 255;
  if (!name.empty()) deflateSetHeader(&zs, &head);
  std::string out(deflateBound(&zs, data.size()) + 64 + name.size(), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace lanto::gzip

// Media heads made by hand for the parsers' tests: Matroska elements and big-endian numbers.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/ebml.hpp"

namespace lanto::media {

// A number as `bytes` big-endian bytes.
inline std::string be(uint64_t v, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v);
  return out;
}

// EBML pieces by hand: an element is its ID bytes, a size and a body.
inline std::string vint(uint64_t v, int len = 0) {
  if (len == 0) {
    len = 1;
    while (len < 8 && v >= (1ULL << (7 * len)) - 1) ++len;
  }
  std::string out(static_cast<size_t>(len), '\0');
  for (int i = len - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  out[0] = static_cast<char>(out[0] | (0x80 >> (len - 1)));
  return out;
}
inline std::string id(uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (v >> shift || !out.empty()) out += static_cast<char>((v >> shift) & 0xFF);
  }
  return out;
}
inline std::string el(uint32_t i, const std::string& body) {
  return id(i) + vint(body.size()) + body;
}
inline std::string unknown_size(uint32_t i) {
  return id(i) + "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
}

inline std::string entry(int type, const std::string& name,
                         const std::vector<std::pair<uint32_t, std::string>>& extra = {}) {
  std::string body = el(0xD7, "\x01") + el(0x83, std::string(1, static_cast<char>(type)));
  if (!name.empty()) body += el(0x536E, name);
  for (const auto& [i, v] : extra) body += el(i, v);
  return el(0xAE, body);
}
inline std::string head() {
  return el(0x1A45DFA3, el(0x4282, "matroska"));
}

inline ReadFn reader_of(const std::string& data) {
  auto pos = std::make_shared<size_t>(0);
  return [data, pos](char* dst, int64_t n) -> Result<int64_t> {
    if (*pos >= data.size()) return fail("EOF", Kind::eof);
    size_t take = std::min<size_t>(static_cast<size_t>(n), data.size() - *pos);
    std::copy_n(data.data() + *pos, take, dst);
    *pos += take;
    return static_cast<int64_t>(take);
  };
}

}  // namespace lanto::media

/*
 * Converts text between Windows-1251 and UTF-8 through one table of the upper half. Decoding reads
 * that table directly; encoding looks runes up in a map built by running the decoder over the high
 * bytes, so the two directions cannot drift apart. Form encoding is the encoder followed by
 * escaping.
 */
#include "trackers/cp1251.hpp"

#include <array>
#include <map>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace lanto::trackers {

namespace {

// Unicode of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<uint16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

uint32_t rune_of(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  // Bytes 0x80..0xBF alone get here, so the index stays within 0..63.
  return kHigh[b - 0x80];
}

const std::map<uint32_t, unsigned char>& reverse() {
  static const std::map<uint32_t, unsigned char> kM = [] {
    std::map<uint32_t, unsigned char> r;
    for (int b = 0x80; b <= 0xFF; ++b) {
      uint32_t u = rune_of(static_cast<unsigned char>(b));
      // Byte 0x98 has no rune of its own; leaving it out keeps a U+FFFD in the input from being
      // encoded as 0x98.
      if (u != 0xFFFD) r[u] = static_cast<unsigned char>(b);
    }
    return r;
  }();
  return kM;
}

}  // namespace

std::string cp1251_to_utf8(std::string_view bytes) {
  std::string out;
  // Cyrillic letters take two bytes in UTF-8; a rune such as U+20AC takes three, and the string
  // may still grow.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) utf8::append_rune(out, rune_of(b));
  return out;
}

std::string utf8_to_cp1251(std::string_view text) {
  std::string out;
  const auto& rev = reverse();
  for (size_t i = 0; i < text.size();) {
    utf8::Decoded d = utf8::decode(text.substr(i));
    i += d.len;
    if (d.valid && d.rune < 0x80) {
      out += static_cast<char>(d.rune);
      continue;
    }
    // A rune the code page lacks, or bytes that are no rune, become a space.
    auto it = d.valid ? rev.find(d.rune) : rev.end();
    out += it != rev.end() ? static_cast<char>(it->second) : ' ';
  }
  return out;
}

std::string cp1251(std::string_view text) {
  return text::form_escape(utf8_to_cp1251(text));
}

}  // namespace lanto::trackers

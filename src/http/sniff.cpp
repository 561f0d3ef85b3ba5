#include "http/sniff.hpp"

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.hpp"

namespace lanto::http {

namespace {

bool ws(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

struct Magic {
  std::string_view prefix;
  std::string_view mask;  // empty: exact prefix
  const char* type;
};

bool has_prefix(std::string_view d, const Magic& m) {
  if (d.size() < m.prefix.size()) return false;
  for (size_t i = 0; i < m.prefix.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(d[i]);
    if (!m.mask.empty()) b &= static_cast<unsigned char>(m.mask[i]);
    if (b != static_cast<unsigned char>(m.prefix[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

const Magic kMagics[] = {
    {"%PDF-"sv, ""sv, "application/pdf"},
    {"%!PS-Adobe-"sv, ""sv, "application/postscript"},
    {"\xFE\xFF"sv, ""sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, ""sv, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, ""sv, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"},
    {"BM"sv, ""sv, "image/bmp"},
    {"GIF87a"sv, ""sv, "image/gif"},
    {"GIF89a"sv, ""sv, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, "image/png"},
    {"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, ""sv, "audio/mpeg"},
    {"OggS\x00"sv, ""sv, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "audio/wave"},
    {"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"},
    {"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, ""sv, "application/x-rar-compressed"},
    {"PK\x03\x04"sv, ""sv, "application/zip"},
    {"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"},
    {"\x00\x61\x73\x6D"sv, ""sv, "application/wasm"},
};

const char* html_tags[] = {"<!DOCTYPE HTML",
                           "<HTML",
                           "<HEAD",
                           "<SCRIPT",
                           "<IFRAME",
                           "<H1",
                           "<DIV",
                           "<FONT",
                           "<TABLE",
                           "<A",
                           "<STYLE",
                           "<TITLE",
                           "<B",
                           "<BODY",
                           "<BR",
                           "<P",
                           "<!--"};

bool html_sig(std::string_view d, const char* tag) {
  size_t n = std::strlen(tag);
  if (d.size() < n + 1) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(d[i]);
    unsigned char t = static_cast<unsigned char>(tag[i]);
    if (t >= 'A' && t <= 'Z') b &= 0xDF;
    if (b != t) return false;
  }
  unsigned char next = static_cast<unsigned char>(d[n]);
  return next == ' ' || next == '>';
}

bool mp4_sig(std::string_view d) {
  if (d.size() < 12) return false;
  uint32_t box = (uint32_t(uint8_t(d[0])) << 24) | (uint32_t(uint8_t(d[1])) << 16) |
                 (uint32_t(uint8_t(d[2])) << 8) | uint32_t(uint8_t(d[3]));
  if (d.size() < box || box % 4 != 0 || d.substr(4, 4) != "ftyp") return false;
  for (size_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the minor version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string sniff_content_type(std::string_view data) {
  std::string_view d = data.substr(0, 512);
  size_t first = 0;
  while (first < d.size() && ws(static_cast<unsigned char>(d[first]))) ++first;
  std::string_view rest = d.substr(first);
  for (const char* tag : html_tags) {
    if (html_sig(rest, tag)) return "text/html; charset=utf-8";
  }
  if (rest.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const Magic& m : kMagics) {
    if (has_prefix(d, m)) return m.type;
  }
  if (mp4_sig(d)) return "video/mp4";
  for (unsigned char c : d) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

namespace {

// The system's table (/etc/mime.types: "type ext ext ..."), read once.
const std::map<std::string, std::string>& system_types() {
  static const std::map<std::string, std::string> kTable = [] {
    std::map<std::string, std::string> t;
    std::ifstream f("/etc/mime.types");
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      words >> type;
      while (words >> ext) t.emplace("." + text::to_lower_ascii(ext), type);
    }
    return t;
  }();
  return kTable;
}

}  // namespace

std::string type_by_extension(std::string_view ext) {
  static const std::array<std::pair<std::string_view, std::string_view>, 28> kTable{{
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".srt", "application/x-subrip"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
      {".mpg", "video/mpeg"},
      {".mpeg", "video/mpeg"},
      {".mov", "video/quicktime"},
      {".wmv", "video/x-ms-wmv"},
      {".flv", "video/x-flv"},
      {".nfo", "text/x-nfo"},
  }};
  std::string lower = text::to_lower_ascii(ext);
  for (const auto& [e, t] : kTable) {
    if (e == lower) return std::string(t);
  }
  const auto& sys = system_types();
  auto it = sys.find(lower);
  if (it == sys.end()) return "";
  // Text types name their charset, as the built-in ones do.
  return it->second.starts_with("text/") ? it->second + "; charset=utf-8" : it->second;
}

}  // namespace lanto::http

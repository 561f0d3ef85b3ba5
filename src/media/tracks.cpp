#include "media/tracks.hpp"

#include "base/voice.hpp"

namespace lanto::media {

namespace {

constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kName = 0x536E;
constexpr uint32_t kLanguage = 0x22B59C;
constexpr uint32_t kLanguageBCP47 = 0x22B59D;

using ebml::child_at;
using ebml::Header;

std::string trim_zeros(std::string_view v) {
  while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
  return std::string(v);
}

struct EntryFacts {
  bool audio = false;
  std::string name, language;
  bool have_language = false;
};

EntryFacts parse_entry(std::string_view body) {
  EntryFacts f;
  size_t off = 0;
  Header h;
  while (child_at(body, off, h)) {
    std::string_view v = body.substr(off, static_cast<size_t>(h.size));
    off += static_cast<size_t>(h.size);
    switch (h.id) {
      case kTrackType:
        f.audio = !v.empty() && static_cast<unsigned char>(v.back()) == 2;
        break;
      case kName:
        f.name = trim_zeros(v);
        break;
      case kLanguage:
        if (!f.have_language) {
          f.language = trim_zeros(v);
          f.have_language = true;
        }
        break;
      case kLanguageBCP47:  // wins over Language in either order
        f.language = trim_zeros(v);
        f.have_language = true;
        break;
      default:
        break;
    }
  }
  return f;
}

}  // namespace

std::vector<Track> parse_tracks(std::string_view body) {
  std::vector<Track> out;
  size_t off = 0;
  Header h;
  while (child_at(body, off, h)) {
    std::string_view v = body.substr(off, static_cast<size_t>(h.size));
    off += static_cast<size_t>(h.size);
    if (h.id != kTrackEntry) continue;
    EntryFacts f = parse_entry(v);
    if (f.audio) out.push_back({static_cast<int>(out.size()) + 1, f.name, f.language});
  }
  return out;
}

Result<std::vector<Track>> audio_tracks(const ReadFn& read, int64_t limit) {
  auto body = ebml::top_level_body(read, limit, ebml::kTracks, "track list");
  if (!body) return fail(body.error());
  return parse_tracks(*body);
}

int track_for(const std::vector<Track>& tracks, std::string_view voice) {
  for (const Track& t : tracks)
    if (voice::matches(t.name, voice)) return t.number;
  return 0;
}

}  // namespace lanto::media

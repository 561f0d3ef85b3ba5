// libFuzzer target: ParseEpisode and GroupEpisodes over arbitrary file names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/episode.hpp"

// Splits the input at newlines into file names, parses each alone, then groups them all, aborting
// on a negative number, an empty name or a wrong total.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<lanto::engine::FileEntry> files;
  size_t start = 0;
  // The <= lets empty input, or a trailing newline, still yield an empty path.
  for (int id = 0; start <= all.size() && id < 64; ++id) {
    size_t nl = all.find('\n', start);
    std::string path = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    lanto::media::Episode e = lanto::media::parse_episode({id, path, 1});
    if (e.number < 0 || e.season < 0 || e.name.empty()) std::abort();
    files.push_back({id, path, 1});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  auto g = lanto::media::group_episodes(files);
  if (g) {
    size_t n = g->extras.size();
    for (const auto& s : g->seasons) n += s.episodes.size();
    // A dropped or doubled file would change the sum.
    if (n != files.size()) std::abort();
  }
  return 0;
}

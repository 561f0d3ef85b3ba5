// Posters and backdrops from TMDB's image server and Shikimori, fetched once,
// kept on disk (named by the SHA-1 of their URL) and in a memory LRU.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.hpp"
#include "base/error.hpp"
#include "catalog/catalog.hpp"

namespace lanto {

// Upstream base URLs; LANTO_TMDB_IMAGE_URL and LANTO_SHIKI_URL override them.
struct ImageSites {
  std::string tmdb = "https://image.tmdb.org";
  std::string shiki = "https://shikimori.one";
  static ImageSites from_env();
};

// The upstream URL of an image key at a size, or nothing for a key or size
// the proxy does not serve ("bad image").
std::optional<std::string> image_upstream(const ImageSites& sites, std::string_view size,
                                          std::string_view key);

// Whether the bytes sniff as an image.
bool is_image(std::string_view data);

struct CachedImage {
  std::string src;
  std::string content_type;
  std::shared_ptr<const std::string> body;
};

class ImageCache {
 public:
  // dir: the disk folder (created when missing; a failure only disables the disk).
  ImageCache(size_t limit, std::string dir);
  // <user cache dir>/lanto/img, else under $TMPDIR (or /tmp).
  static std::string default_dir();

  std::string file(const std::string& url) const;
  // From memory, else from disk, else fetched (20 s, at most 4 MiB).
  Result<CachedImage> get(const Context& ctx, const std::string& url);
  void remember(const CachedImage& img);

  // For tests: whether the URL is held in memory, and the bytes held.
  bool in_memory(const std::string& url);
  size_t memory_bytes();

 private:
  size_t limit_;
  std::string dir_;
  std::mutex mu_;
  size_t size_ = 0;
  std::list<CachedImage> order_;  // most recently used first
  std::unordered_map<std::string, std::list<CachedImage>::iterator> items_;
};

// Fetches the posters of the home shelves, one after another, errors ignored;
// ctx only ends when the service shuts down.
void warm_posters(const Context& ctx, catalog::Catalog& cat, ImageCache& cache,
                  const ImageSites& sites);

}  // namespace lanto

#include "server/image_cache.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <re2/re2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/files.hpp"
#include "base/http_client.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "config/config.hpp"
#include "http/sniff.hpp"

namespace lanto {

namespace {

constexpr size_t kMaxImage = 4 << 20;

std::string env_or(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : def;
}

std::string sha1_hex(const std::string& s) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  return text::hex_lower(md, sizeof md);
}

// The sniffed type when the bytes are an image.
std::optional<std::string> image_type(std::string_view data) {
  std::string type = http::sniff_content_type(data);
  if (!type.starts_with("image/")) return std::nullopt;
  return type;
}

}  // namespace

namespace {

// A cached image file, read only when it is a regular file of ours: a link
// planted in the cache is never followed, and a FIFO never waited on.
std::optional<std::string> read_cached(const std::string& path, size_t most) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= most) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
  }
  ::close(fd);
  if (data.empty()) return std::nullopt;
  return data;
}

// Writes a new file beside `path` (never one that is there: O_EXCL, no
// link followed) and moves it into place, so a reader never sees half a file.
void store_cached(const std::string& path, const std::string& data) {
  static std::atomic<unsigned> next{0};
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(next++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t put = 0;
  while (put < data.size()) {
    ssize_t n = ::write(fd, data.data() + put, data.size() - put);
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  bool whole = put == data.size();
  ::close(fd);
  if (!whole || std::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

// A Shikimori path of segments, none empty, "." or "..", under /system/.
bool plain_shiki_path(std::string_view path) {
  if (!path.starts_with("/system/")) return false;
  for (size_t at = 1; at <= path.size();) {
    size_t slash = std::min(path.find('/', at), path.size());
    std::string_view seg = path.substr(at, slash - at);
    if (seg.empty() || seg == "." || seg == "..") return false;
    at = slash + 1;
  }
  return true;
}

}  // namespace

ImageSites ImageSites::from_env() {
  ImageSites s;
  s.tmdb = env_or("LANTO_TMDB_IMAGE_URL", s.tmdb);
  s.shiki = env_or("LANTO_SHIKI_URL", s.shiki);
  return s;
}

std::optional<std::string> image_upstream(const ImageSites& sites, std::string_view size,
                                          std::string_view key) {
  static const RE2 kShiki("^/system/[A-Za-z0-9_/.-]+\\.(jpe?g|png|webp)$");
  static const RE2 kTmdb("^/[A-Za-z0-9_-]+\\.(jpe?g|png|webp)$");
  constexpr std::string_view kPrefix = "shiki:";
  if (key.starts_with(kPrefix)) {
    std::string_view path = key.substr(kPrefix.size());
    if (!RE2::FullMatch(path, kShiki) || !plain_shiki_path(path)) return std::nullopt;
    return sites.shiki + std::string(path);
  }
  std::string path = "/" + std::string(key);
  if (!RE2::FullMatch(path, kTmdb)) return std::nullopt;
  if (size != "w185" && size != "w342" && size != "w500" && size != "w780" && size != "w1280")
    return std::nullopt;
  return sites.tmdb + "/t/p/" + std::string(size) + path;
}

bool is_image(std::string_view data) {
  return image_type(data).has_value();
}

ImageCache::ImageCache(size_t limit, std::string dir) : limit_(limit), dir_(std::move(dir)) {
  (void)paths::make_dirs(dir_, 0755);
}

std::string ImageCache::default_dir() {
  return paths::join(paths::program_cache_dir(), "img");
}

std::string ImageCache::file(const std::string& url) const {
  return paths::join(dir_, sha1_hex(url));
}

Result<CachedImage> ImageCache::get(const Context& ctx, const std::string& url) {
  {
    std::lock_guard g(mu_);
    if (auto it = items_.find(url); it != items_.end()) {
      if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
      return *it->second;
    }
  }
  std::string path = file(url);
  if (auto disk = read_cached(path, kMaxImage)) {
    if (auto type = image_type(*disk)) {
      CachedImage img{url, *type, std::make_shared<const std::string>(std::move(*disk))};
      remember(img);
      return img;
    }
  }
  auto res = httpc::fetch(
      ctx, {.url = url,
            .headers = {{"User-Agent", std::string("lanto (") + config::download_host() + ")"}},
            .timeout = std::chrono::seconds(20),
            .max_body = kMaxImage});
  if (!res) return fail(res.error());
  if (res->status != 200) return fail(url + ": " + res->status_line);
  if (res->body.size() > kMaxImage) res->body.resize(kMaxImage);
  auto type = image_type(res->body);
  if (!type) return fail(url + ": not an image");
  CachedImage img{url, *type, std::make_shared<const std::string>(std::move(res->body))};
  store_cached(path, *img.body);
  remember(img);
  return img;
}

void ImageCache::remember(const CachedImage& img) {
  std::lock_guard g(mu_);
  if (items_.contains(img.src)) return;
  order_.push_front(img);
  items_[img.src] = order_.begin();
  size_ += img.body->size();
  while (size_ > limit_ && order_.size() >= 2) {
    size_ -= order_.back().body->size();
    items_.erase(order_.back().src);
    order_.pop_back();
  }
}

bool ImageCache::in_memory(const std::string& url) {
  std::lock_guard g(mu_);
  return items_.contains(url);
}

size_t ImageCache::memory_bytes() {
  std::lock_guard g(mu_);
  return size_;
}

void warm_posters(const Context& ctx, catalog::Catalog& cat, ImageCache& cache,
                  const ImageSites& sites) {
  auto home = cat.home(ctx, 30);
  if (!home) return;
  for (const auto& shelf : *home) {
    for (const auto& t : shelf.titles) {
      if (t.poster.empty()) continue;
      std::string url = t.poster.starts_with("shiki:") ? sites.shiki + t.poster.substr(6)
                                                       : sites.tmdb + "/t/p/w185" + t.poster;
      if (ctx.err()) return;
      (void)cache.get(ctx, url);
    }
  }
}

}  // namespace lanto

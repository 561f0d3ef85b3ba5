// The poster loader: pictures fetched from the service at most six at a
// time, one fetch per picture however many images show it, the decoded
// ones kept in memory (600, least recently used dropped first).
#pragma once

#include <QImage>
#include <QPointer>
#include <QThreadPool>

#include <string>

#include "desktop/api/client.hpp"
#include "desktop/text/picture_cache.hpp"
#include "desktop/ui/poster.hpp"

namespace lanto::desktop {

class Pictures {
 public:
  // The client outlives the loader; the loader waits for its fetches.
  explicit Pictures(ApiClient& client, size_t limit = 600, int parallel = 6);
  ~Pictures();
  Pictures(const Pictures&) = delete;

  // Gives `image` the picture of `key` at `size` ("w185") when it comes; an
  // empty key or a failed fetch leaves what the image shows.
  void load(PosterBox* image, const std::string& key, const std::string& size);

 private:
  ApiClient& client_;
  PictureCache<QImage, QPointer<PosterBox>> cache_;
  QThreadPool fetches_;
};

}  // namespace lanto::desktop

// The poster loader: pictures fetched from the service at most six at a
// time, one fetch per picture however many boxes show it, decoded and
// scaled to their box off the UI thread and kept in memory (600, least
// recently used dropped first). Boxes draw from this memory and hold no
// pixels of their own, so 600 pictures is all the posters ever weigh.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QThreadPool>

#include <optional>
#include <string>

#include "desktop/api/client.hpp"
#include "desktop/text/picture_cache.hpp"

namespace lanto::desktop {

class PosterBox;

class Pictures {
 public:
  // The client outlives the loader; the loader waits for its fetches.
  explicit Pictures(ApiClient& client, size_t limit = 600, int parallel = 6);
  ~Pictures();
  Pictures(const Pictures&) = delete;

  // Asks for the picture of `key` at `size` ("w185") for the box, which is
  // repainted when it comes; an empty key or a failed fetch leaves it as
  // it is.
  void load(PosterBox* box, const std::string& key, const std::string& size);
  // The picture a box shows, when in memory (it becomes the most recent).
  std::optional<QImage> find(const std::string& id) { return cache_.find(id); }
  // Waits up to `msecs` until no fetch runs; whether none does.
  bool wait_for_fetches(int msecs) { return fetches_.waitForDone(msecs); }
  // The id of a key's picture at a size, scaled for a box.
  static std::string id_for(const std::string& key, const std::string& size, QSize box);

 private:
  ApiClient& client_;
  PictureCache<QImage, QPointer<PosterBox>> cache_;
  QThreadPool fetches_;
};

}  // namespace lanto::desktop

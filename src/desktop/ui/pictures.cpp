/*
 * Gets a poster from its key into memory at the exact size of its box. load() asks the cache
 * first; a miss starts a pool task that downloads, decodes and crops, then gives the outcome to
 * the cache and receives the boxes waiting for it. Those boxes are told on the UI thread, and each
 * looks the picture up by its id when it paints.
 */
#include "desktop/ui/pictures.hpp"

#include <QCoreApplication>

#include "desktop/ui/load.hpp"
#include "desktop/ui/poster.hpp"

namespace lanto::desktop {

namespace {

// Covers the box, aspect kept, the middle cut out.
QImage fitted(const QImage& picture, QSize box) {
  QImage scaled = picture.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Expanding fills one side exactly and overshoots the other: a 200x300 picture for a 180x200 box
  // becomes 180x270, so 35 rows go at the top and 35 at the bottom.
  QRect middle((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2,
               box.width(), box.height());
  return scaled.copy(middle).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

Pictures::Pictures(ApiClient& client, size_t limit, int parallel) : client_(client), cache_(limit) {
  fetches_.setMaxThreadCount(parallel);
}

Pictures::~Pictures() {
  // Running tasks use the client and the cache through `this`, so they must end before the members
  // go.
  fetches_.waitForDone();
}

std::string Pictures::id_for(const std::string& key, const std::string& size, QSize box) {
  return picture_id(size, key) + "@" + std::to_string(box.width()) + "x" +
         std::to_string(box.height());
}

void Pictures::load(PosterBox* box, const std::string& key, const std::string& size) {
  if (key.empty()) return;
  std::string path_key = image_path_key(key);
  QSize target = box->size();
  std::string id = id_for(key, size, target);
  // The box learns the id before the cache is asked: a picture already in memory makes it repaint
  // at once, and painting looks up this id.
  box->show_picture(this, id, key, size);
  auto asked = cache_.ask(id, QPointer<PosterBox>(box));
  if (asked.ready) return box->picture_came();
  if (!asked.fetch) return;  // a fetch for this picture is on its way
  fetches_.start([this, id, path_key, size, target] {
    std::optional<QImage> picture;
    if (auto bytes = client_.image(size, path_key); bytes && whole_picture(*bytes)) {
      QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()),
                                        static_cast<int>(bytes->size()));
      if (!decoded.isNull()) picture = fitted(decoded, target);
    }
    auto waiters = cache_.done(id, picture);
    if (!picture) return;  // the placeholders stay
    on_ui(QPointer<QCoreApplication>(QCoreApplication::instance()), [waiters = std::move(waiters)] {
      // A box destroyed during the fetch leaves a null QPointer here and is skipped.
      for (const QPointer<PosterBox>& w : waiters)
        if (w) w->picture_came();
    });
  });
}

}  // namespace lanto::desktop

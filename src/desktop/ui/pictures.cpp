#include "desktop/ui/pictures.hpp"

#include <QCoreApplication>

namespace lanto::desktop {

Pictures::Pictures(ApiClient& client, size_t limit, int parallel) : client_(client), cache_(limit) {
  fetches_.setMaxThreadCount(parallel);
}

Pictures::~Pictures() {
  fetches_.waitForDone();
}

void Pictures::load(PosterBox* image, const std::string& key, const std::string& size) {
  if (key.empty()) return;
  std::string path_key = image_path_key(key);
  std::string id = size + path_key;
  auto asked = cache_.ask(id, QPointer<PosterBox>(image));
  if (asked.ready) return image->set_picture(*asked.ready);
  if (!asked.fetch) return;  // a fetch for this picture is on its way
  fetches_.start([this, id, path_key, size] {
    std::optional<QImage> picture;
    if (auto bytes = client_.image(size, path_key); bytes && whole_picture(*bytes)) {
      QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()),
                                        static_cast<int>(bytes->size()));
      if (!decoded.isNull()) picture = std::move(decoded);
    }
    auto waiters = cache_.done(id, picture);
    if (!picture) return;  // the placeholders stay
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiters = std::move(waiters), picture = *picture] {
          for (const QPointer<PosterBox>& w : waiters)
            if (w) w->set_picture(picture);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace lanto::desktop

// A poster's box: a dark rounded frame that shows the server's picture when
// it comes, or, for a title without one, a gradient with the title on it.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace lanto::desktop {

class PosterBox : public QWidget {
  Q_OBJECT

 public:
  // has_key: whether a picture is to come; without one the title is drawn.
  PosterBox(QSize size, bool has_key, const QString& title, QWidget* parent = nullptr);
  // Shows the picture covering the box, aspect kept.
  void set_picture(const QImage& picture);
  bool has_picture() const { return !shown_.isNull(); }
  const QPixmap& picture() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool has_key_;
  QString title_;
  QPixmap shown_;
};

}  // namespace lanto::desktop

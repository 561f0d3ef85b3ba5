// A poster's box: a dark rounded frame that shows the server's picture when
// it comes, or, for a title without one, a gradient with a film glyph (the
// title is written beside the box).
// The picture itself stays with the poster loader; a box whose picture was
// dropped from memory asks for it again when it is next painted.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace lanto::desktop {

class Pictures;

class PosterBox : public QWidget {
  Q_OBJECT

 public:
  // has_key: whether a picture is to come; without one the glyph is drawn.
  PosterBox(QSize size, bool has_key, QWidget* parent = nullptr);

  // Set by the loader: where the box's picture is kept, its id there, and
  // what to ask for should it be dropped.
  void show_picture(Pictures* source, std::string id, std::string key, std::string size);
  // The picture arrived: it shows from now on.
  void picture_came();
  bool has_picture() const { return came_; }
  // The box takes whatever size its layout gives and the picture covers it
  // (scaled up or down, its middle kept): a backdrop band of any width.
  void cover();
  // The picture as drawn, when in memory.
  std::optional<QImage> picture() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool has_key_;
  bool came_ = false;
  bool cover_ = false;
  QImage scaled_;  // the covering picture, for the size it was made for
  Pictures* source_ = nullptr;
  std::string id_;
  std::string key_, size_;
};

}  // namespace lanto::desktop

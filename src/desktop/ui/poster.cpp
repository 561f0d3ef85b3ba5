#include "desktop/ui/poster.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "desktop/ui/icons.hpp"
#include "desktop/ui/pictures.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

PosterBox::PosterBox(QSize size, bool has_key, QWidget* parent)
    : QWidget(parent), has_key_(has_key) {
  setFixedSize(size);
  // Clicks pass through to the widget underneath, so a poster does not block a tappable card it
  // lies in.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PosterBox::show_picture(Pictures* source, std::string id, std::string key, std::string size) {
  source_ = source;
  id_ = std::move(id);
  key_ = std::move(key);
  size_ = std::move(size);
}

void PosterBox::cover() {
  cover_ = true;
  // Undoes the fixed size set by the constructor; the Ignored policy then lets the layout give any
  // size, whatever the size hint says.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PosterBox::picture_came() {
  came_ = true;
  update();
}

std::optional<QImage> PosterBox::picture() const {
  if (!came_ || source_ == nullptr) return std::nullopt;
  return source_->find(id_);
}

void PosterBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()), 8, 8);
  // Everything drawn after this, picture or gradient, gets the rounded corners.
  p.setClipPath(frame);
  p.fillRect(rect(), colors::kPosterBox);
  if (came_ && source_ != nullptr) {
    if (auto shown = source_->find(id_)) {
      if (!cover_) {
        p.drawImage(0, 0, *shown);
        return;
      }
      // Smooth scaling is costly, so repaints at an unchanged size reuse the last result.
      if (scaled_.size() != size() || scaled_.isNull()) {
        QImage big =
            shown->scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled_ =
            big.copy((big.width() - width()) / 2, (big.height() - height()) / 2, width(), height());
      }
      p.drawImage(0, 0, scaled_);
      return;
    }
    // Dropped from memory while this box was out of sight: fetched again.
    came_ = false;
    // came_ is cleared before this call because load() can call picture_came() at once and set it
    // again.
    source_->load(this, key_, size_);
  }
  if (has_key_) return;  // the picture is on its way, or failed: the box stays
  QLinearGradient g(rect().bottomLeft(), rect().topRight());  // 45°
  g.setColorAt(0, colors::kPlaceholderFrom);
  g.setColorAt(1, colors::kPlaceholderTo);
  p.fillRect(rect(), g);
  // The title is written beside the box already: a film glyph, not a
  // second copy of the name.
  int side = std::min(width(), height()) / 3;
  // For a 180x270 box the glyph is 60 pixels wide and high, a third of the shorter side.
  QRect glyph(0, 0, side, side);
  glyph.moveCenter(rect().center());
  QColor tint = colors::kForeground;
  tint.setAlpha(150);
  theme_icon("mediaVideo", tint).paint(&p, glyph);
}

}  // namespace lanto::desktop

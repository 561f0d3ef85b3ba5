#include "desktop/ui/poster.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

PosterBox::PosterBox(QSize size, bool has_key, const QString& title, QWidget* parent)
    : QWidget(parent), has_key_(has_key), title_(title) {
  setFixedSize(size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PosterBox::set_picture(const QImage& picture) {
  // Scaled once here, not at every paint.
  QImage fitted = picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QRect middle((fitted.width() - width()) / 2, (fitted.height() - height()) / 2, width(), height());
  shown_ = QPixmap::fromImage(fitted.copy(middle));
  update();
}

void PosterBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()), 8, 8);
  p.setClipPath(frame);
  p.fillRect(rect(), colors::kPosterBox);
  if (!shown_.isNull()) {
    p.drawPixmap(0, 0, shown_);
    return;
  }
  if (has_key_) return;  // the picture is on its way, or failed: the box stays
  QLinearGradient g(rect().bottomLeft(), rect().topRight());  // 45°
  g.setColorAt(0, colors::kPlaceholderFrom);
  g.setColorAt(1, colors::kPlaceholderTo);
  p.fillRect(rect(), g);
  p.setPen(colors::kForeground);
  p.setFont(font_of_size(15, true));
  p.drawText(rect().adjusted(8, 10, -8, -10), Qt::AlignCenter | Qt::TextWordWrap, title_);
}

}  // namespace lanto::desktop

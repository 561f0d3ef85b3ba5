/*
 * Builds poster cards: a picture box is stacked over two lines of text and wrapped in a Tappable
 * whose tap hands the title's id to the caller's callback. Both kinds of card share one body
 * builder and differ in overlay, second line and spoken name. The overlay is a child of the box
 * and is placed from the box's size, so the box comes first.
 */
#include "desktop/ui/cards.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "base/text.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

QLabel* line(const QString& text, int pixels, const QColor& color) {
  auto* l = new QLabel(text);
  l->setFont(font_of_size(pixels));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  // Clicks on the text fall through to the widget beneath, so a label does not swallow the tap.
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

// The poster above, the title and the second line below.
QWidget* card_body(PosterBox* poster, const Title& t, const std::string& second) {
  auto* body = new QWidget;
  body->setFixedWidth(kCardSize.width());
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(poster);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(4, 0, 4, 0);
  texts->setSpacing(3);
  // Shortened to 19 characters; wide letters may still need less.
  QLabel* name = line(qs(text::shorten(display_name(t), 19)), 14, colors::kForeground);
  // 142 is the card's width of 150 less the side margins of 4 each.
  name->setText(QFontMetrics(name->font()).elidedText(name->text(), Qt::ElideRight, 142));
  texts->addWidget(name);
  texts->addWidget(line(qs(second), 12, colors::kSecondLine));
  col->addLayout(texts);
  col->addStretch(1);
  body->setFixedHeight(kCardSize.height());
  return body;
}

}  // namespace

PosterBox* poster_frame(Pictures& pictures, const std::string& key, const std::string& size,
                        QSize box) {
  auto* poster = new PosterBox(box, !key.empty());
  pictures.load(poster, key, size);
  return poster;
}

QColor rating_color(double rating) {
  // Compares the unrounded rating, while the badge prints one decimal: 7.46 reads 7.5 in the fair
  // colour.
  if (rating >= 7.5) return colors::kGood;
  if (rating >= 6) return colors::kFair;
  return colors::kMuted;
}

Pill* rating_badge(double rating, QWidget* parent) {
  return new Pill(QString::number(rating, 'f', 1), rating_color(rating), 12, parent);
}

Tappable* card(Pictures& pictures, const Title& t, const OpenTitle& open) {
  PosterBox* poster = poster_frame(pictures, t.poster, "w185", kPosterSize);
  if (t.rating > 0) {
    Pill* badge = rating_badge(t.rating, poster);
    badge->move(poster->width() - badge->width() - 6, 6);
  }
  // The tap comes later, so the callback and the id are copied rather than referred to.
  return new Tappable(card_body(poster, t, card_meta(t)), qs(spoken_name(t)),
                      [open, id = t.id] { open(id); });
}

Tappable* continue_card(Pictures& pictures, const ContinueItem& item, const OpenTitle& open) {
  const Title& t = item.title;
  PosterBox* poster = poster_frame(pictures, t.poster, "w185", kPosterSize);
  const Progress& p = item.progress;
  // A stored fraction wins; otherwise the position gives it, and a duration of zero yields 0
  // instead of a division by zero.
  double part = p.fraction > 0 ? p.fraction : p.duration > 0 ? p.position / p.duration : 0;
  if (!item.next && part > 0) {  // the next episode is not begun
    auto* bar = new ProgressStrip(part, poster);
    bar->setGeometry(0, poster->height() - 4, poster->width(), 4);
  }
  std::string second = continue_meta(item);
  QString spoken = qs(second.empty() ? spoken_name(t) : display_name(t) + ", " + second);
  return new Tappable(card_body(poster, t, second), spoken, [open, id = t.id] { open(id); });
}

}  // namespace lanto::desktop

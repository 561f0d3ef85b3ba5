/*
 * Builds the two widgets a viewer taps to pick something to watch: a tile for an episode and a row
 * for a file. Each is put together from labels inside a bare widget, which is then wrapped in a
 * Tappable along with its spoken text and the caller's callback. The spoken text is composed apart
 * from the labels, so a change to what is shown does not change what is read out.
 */
#include "desktop/ui/episode_widgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/text/messages.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

Tappable* episode_tile(int number, const std::string& mark, std::function<void()> tap) {
  auto* tile = new QWidget;
  // The name limits the style rule below to the tile itself; without a selector the background and
  // round corners would also apply to the labels inside.
  tile->setObjectName("tile");
  tile->setFixedSize(140, 86);
  tile->setStyleSheet(
      QString("#tile { background: %1; border-radius: 12px; }").arg(colors::kButton.name()));
  tile->setAttribute(Qt::WA_StyledBackground);
  auto* col = new QVBoxLayout(tile);
  col->setSpacing(0);
  auto* n = new QLabel(QString::number(number));
  n->setFont(font_of_size(28, true));
  n->setAlignment(Qt::AlignCenter);
  col->addWidget(n);
  auto* word = new QLabel(QString::fromUtf8("серия"));
  word->setFont(font_of_size(12));
  word->setAlignment(Qt::AlignCenter);
  word->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  col->addWidget(word);
  QString spoken = QString::fromUtf8("Серия %1").arg(number);
  // An empty mark adds neither a third label nor a comma to the spoken text: episode 5 is then
  // just "Серия 5". The tile's size is the same either way.
  if (!mark.empty()) {
    auto* m = new QLabel(QString::fromStdString(mark));
    m->setFont(font_of_size(11));
    m->setAlignment(Qt::AlignCenter);
    m->setStyleSheet("color: rgb(139, 92, 246);");
    col->addWidget(m);
    spoken += ", " + QString::fromStdString(mark);
  }
  return new Tappable(tile, spoken, std::move(tap));
}

Tappable* file_row(const std::string& label, int64_t size, std::function<void()> tap) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  auto* icon = new QLabel;
  icon->setPixmap(theme_icon("mediaPlay", colors::kForeground).pixmap(20, 20));
  line->addWidget(icon);
  auto* name = new QLabel;
  // Only the visible label is cut, at 600 pixels; the spoken text below keeps the full one.
  name->setText(
      QFontMetrics(name->font()).elidedText(QString::fromStdString(label), Qt::ElideRight, 600));
  line->addWidget(name, 1);
  line->addWidget(new QLabel(QString::fromStdString(size_text(size))));
  return new Tappable(row, QString::fromStdString(label + ", " + size_text(size)), std::move(tap));
}

}  // namespace lanto::desktop

#include "desktop/ui/title_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/text/messages.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/cards.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

QWidget* title_page(Pictures& pictures, const Title& t) {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setSpacing(24);
  QString name = QString::fromStdString(display_name(t));
  row->addWidget(poster_frame(pictures, t.poster, name, "w342", QSize(180, 270)), 0, Qt::AlignTop);

  auto* col = new QVBoxLayout;
  col->setSpacing(kGap);
  col->addWidget(heading(name, 26));
  if (!t.original.empty() && t.original != t.name) {
    auto* original = new QLabel(QString::fromStdString(t.original));
    original->setWordWrap(true);
    col->addWidget(original);
  }
  auto* facts = new QHBoxLayout;
  facts->setSpacing(kGap);
  if (t.rating > 0) facts->addWidget(rating_badge(t.rating, nullptr));
  facts->addWidget(new QLabel(QString::fromStdString(card_meta(t))));
  facts->addStretch(1);
  col->addLayout(facts);
  if (!t.overview.empty()) {
    auto* about = new QLabel(QString::fromStdString(t.overview));
    about->setWordWrap(true);
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(about);
  }
  col->addStretch(1);
  row->addLayout(col, 1);
  return page_scroll(content);
}

}  // namespace lanto::desktop

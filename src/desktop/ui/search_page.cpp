#include "desktop/ui/search_page.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/ui/cards.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

QString found_text(const QString& query, size_t count) {
  QString n = QString::number(count);
  if (count >= kSearchLimit) n += '+';
  return QString::fromUtf8("«%1»: найдено %2").arg(query, n);
}

QScrollArea* one_more_letter_page() {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->addWidget(heading(QString::fromUtf8("Введите ещё одну букву"), 20));
  col->addStretch(1);
  QScrollArea* page = page_scroll(content);
  page->setObjectName("results");
  return page;
}

QScrollArea* results_page(const PageContext& pages, const QString& query,
                          const std::vector<Title>& titles,
                          const std::function<void()>& everywhere) {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap);
  if (!titles.empty()) {
    col->addWidget(heading(found_text(query, titles.size()), 20));
    auto* grid = new CellGrid(kGridCell);
    for (const Title& t : titles) grid->addWidget(card(pages.pictures, t, pages.open));
    col->addLayout(grid);
  } else {
    col->addWidget(heading(QString::fromUtf8("По запросу «%1» ничего не нашлось").arg(query), 20));
    auto* button = new QPushButton(theme_icon("search", colors::kForeground),
                                   QString::fromUtf8("Не нашли? Поискать везде"));
    button->setFlat(true);
    button->setAccessibleName(button->text());
    QObject::connect(button, &QPushButton::clicked, everywhere);
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    col->addLayout(row);
  }
  col->addStretch(1);
  QScrollArea* page = page_scroll(content);
  page->setObjectName("results");
  return page;
}

}  // namespace lanto::desktop

// The search field's results: typing waits for 250 ms of quiet, each
// search is numbered, and only the newest one's answer is shown.
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/ui/app.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

void App::search_typed() {
  search_timer_.start();  // a running timer starts over
}

void App::search_now() {
  QString query = shell_->query()->text().trimmed();
  if (query.size() < 2) return;
  const int seq = ++search_seq_;
  in_background<Result<std::vector<Title>>>(
      shell_.get(), [this, query] { return client_.catalog_search(query.toStdString()); },
      [this, seq, query](Result<std::vector<Title>> found) {
        if (seq != search_seq_) return;  // a newer search started
        if (!found) return shell_->fail(found.error());
        show_results(query, *found);
      });
}

void App::show_results(const QString& query, const std::vector<Title>& titles) {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap);
  if (!titles.empty()) {
    col->addWidget(heading(
        QString::fromUtf8("«%1»: найдено %2").arg(query).arg(static_cast<qsizetype>(titles.size())),
        20));
    auto* grid = new CellGrid(kGridCell);
    for (const Title& t : titles) grid->addWidget(card(pictures_, t, opener()));
    col->addLayout(grid);
  } else {
    col->addWidget(heading(QString::fromUtf8("По запросу «%1» ничего не нашлось").arg(query), 20));
    auto* everywhere = new QPushButton(theme_icon("search", colors::kForeground),
                                       QString::fromUtf8("Не нашли? Поискать везде"));
    everywhere->setFlat(true);
    everywhere->setAccessibleName(everywhere->text());
    QObject::connect(everywhere, &QPushButton::clicked, [this, query] { raw_search(query); });
    auto* row = new QHBoxLayout;
    row->addWidget(everywhere);
    row->addStretch(1);
    col->addLayout(row);
  }
  col->addStretch(1);
  QScrollArea* page = page_scroll(content);
  page->setObjectName("results");
  if (results_page_ && shell_->top() == results_page_) {
    shell_->replace(page);
  } else {
    if (shell_->section()) shell_->select_section(std::nullopt);
    shell_->push(page);
  }
  results_page_ = page;
}

}  // namespace lanto::desktop

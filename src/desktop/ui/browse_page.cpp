#include "desktop/ui/browse_page.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base/log.hpp"
#include "desktop/ui/cards.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

namespace {

constexpr int kAhead = 2 * kGridCell.height();  // the next page: two rows before the end

QComboBox* select(const QString& spoken, int width) {
  QComboBox* s = value_select(spoken);
  s->setPlaceholderText(QString::fromUtf8("—"));
  s->setFixedWidth(width);
  return s;
}

}  // namespace

BrowsePage::BrowsePage(const PageContext& pages, TitleKind kind, const QString& title)
    : pages_(pages), kind_(kind) {
  sort_ = select(QString::fromUtf8("Сортировка"), 210);
  sort_->addItem(QString::fromUtf8("Популярные"), "pop");
  sort_->addItem(QString::fromUtf8("С высоким рейтингом"), "rating");
  sort_->addItem(QString::fromUtf8("Новые"), "year");
  genre_ = select(QString::fromUtf8("Жанр"), 210);
  genre_->addItem(QString::fromUtf8("Все жанры"), QString());
  year_ = select(QString::fromUtf8("Год"), 150);
  year_->addItem(QString::fromUtf8("Любой год"), 0);
  for (int y : {2020, 2010, 2000, 1990}) year_->addItem(QString::fromUtf8("С %1").arg(y), y);
  // Connected after the first choices are set, so setting them loads nothing.
  for (QComboBox* s : {sort_, genre_, year_}) {
    s->setCurrentIndex(0);
    connect(s, &QComboBox::currentIndexChanged, this, [this] { load(true); });
  }

  // The selects wrap under one another where the window is narrow.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(kInset, kInset, kInset, 0);
  header->addWidget(heading(title, 22), 0, Qt::AlignTop);
  auto* selects = new QWidget;
  auto* flow = new FlowRow(selects);
  flow->addWidget(sort_);
  flow->addWidget(genre_);
  flow->addWidget(year_);
  header->addWidget(selects, 1);
  genre_->hide();  // until the service names the kind's genres

  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  grid_ = new CellGrid(kGridCell);
  col->addLayout(grid_);
  col->addStretch(1);
  scroll_ = page_scroll(content);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrolled(); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addLayout(header);
  page->addWidget(scroll_, 1);
  ask_genres();
}

int BrowsePage::cards() const {
  return grid_->count();
}

void BrowsePage::ask_genres() {
  ApiClient& client = pages_.client;
  in_background<Result<std::vector<std::string>>>(
      this, [&client, kind = kind_] { return client.genres(kind); },
      [this](Result<std::vector<std::string>> names) {
        if (!names || names->empty()) return;  // "Все жанры" alone: no select
        QSignalBlocker quiet(genre_);
        for (const std::string& n : *names)
          genre_->addItem(QString::fromStdString(n), QString::fromStdString(n));
        genre_->show();
      });
}

void BrowsePage::load(bool reset) {
  if (loading_) return;  // a filter changed meanwhile is not applied
  if (reset) {
    offset_ = 0;
    more_ = true;
  } else if (!more_) {
    return;
  }
  std::string genre = genre_->currentData().toString().toStdString();
  std::string sort = sort_->currentData().toString().toStdString();
  int year = year_->currentData().toInt();
  int offset = offset_;
  loading_ = true;
  QPointer<BrowsePage> self(this);
  ApiClient& client = pages_.client;
  desktop::load<std::vector<Title>>(
      pages_.shell, {},
      [&client, kind = kind_, genre, sort, year, offset] {
        return client.browse(kind, genre, sort, year, offset);
      },
      [self, reset](const std::vector<Title>& titles) {
        if (!self) return;
        if (reset) {
          self->grid_->clear();
          self->scroll_->verticalScrollBar()->setValue(0);
        }
        for (const Title& t : titles)
          self->grid_->addWidget(card(self->pages_.pictures, t, self->pages_.open));
        self->offset_ += static_cast<int>(titles.size());
        log::info("browse page", {{"kind", std::string(kind_text(self->kind_))},
                                  {"offset", self->offset_},
                                  {"titles", static_cast<int64_t>(titles.size())}});
        self->more_ = titles.size() == kPage;
        self->grid_->invalidate();
      },
      [self] {
        if (self) self->loading_ = false;
      });
}

void BrowsePage::scrolled() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  int content = scroll_->widget()->height();
  if (bar->maximum() > 0 && bar->value() + scroll_->viewport()->height() >= content - kAhead)
    load(false);
}

void BrowsePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A page left before its first answer came back is empty: fill it now.
  if (cards() == 0 && !loading_ && more_ && offset_ == 0) load(true);
}

}  // namespace lanto::desktop

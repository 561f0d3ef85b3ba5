/*
 * Fetches the continue list and the catalog's shelves in one background task, then builds the
 * whole home page from them on the UI thread. The loader drops the result when the viewer has
 * moved on, and reports an error instead of building when the shelves could not be had. Each row
 * comes from the same shelf builder, which sets a heading and two arrows over a strip of cards.
 * The page's scroll area has to exist before the rows, because each shelf is tied to it.
 */
#include "desktop/ui/home_page.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/log.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

namespace {

// Carries both answers to the UI thread as one value, so the page is built once. An empty cont
// means either nothing to continue or a failed call; the page leaves the row out in both cases.
struct HomeData {
  std::vector<ContinueItem> cont;
  std::vector<ShelfView> shelves;
};

// 4 × 170, where 170 is a card of 150 plus the spacing of 20 set in shelf(). If either changes,
// this must follow, or an arrow no longer moves the row by whole cards.
constexpr int kShelfStep = 680;  // four grid cells

// The button shows only an icon, so the spoken text also serves as its tooltip.
QPushButton* arrow(const char* icon, const QString& spoken) {
  auto* b = new QPushButton(theme_icon(icon, colors::kForeground), {});
  b->setFlat(true);
  b->setAccessibleName(spoken);
  b->setToolTip(spoken);
  return b;
}

// The catalog's data comes from TMDB and Shikimori; TMDB's terms ask every
// program using its API to say so where viewers see it.
QLabel* data_sources() {
  auto* l = new QLabel(QString::fromUtf8(
      "Данные о фильмах и сериалах — TMDB, об аниме — Шикимори. "
      "Этот продукт использует API TMDB, но не одобрен и не сертифицирован TMDB."));
  l->setFont(font_of_size(12, false));
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  l->setAccessibleName(l->text());
  return l;
}

}  // namespace

QWidget* shelf(const QString& name, const std::vector<Tappable*>& cards, QScrollArea* page) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(kGap);

  auto* scroll = new ShelfScroll(page);
  auto* row_widget = new QWidget;
  auto* row = new QHBoxLayout(row_widget);
  row->setContentsMargins(0, 0, 0, 14);
  row->setSpacing(20);
  for (Tappable* c : cards) row->addWidget(c);
  // Takes up the spare width, so a shelf with few cards keeps them together at the left.
  row->addStretch(1);
  scroll->setWidget(row_widget);
  // Measured after the cards are in the row, since the hint comes from them: the tallest card plus
  // the bottom margin of 14.
  scroll->setFixedHeight(row_widget->sizeHint().height());

  auto* header = new QHBoxLayout;
  header->addWidget(heading(name, 19), 1);
  QPushButton* back = arrow("arrowBack", QString::fromUtf8("Листать назад: %1").arg(name));
  QPushButton* forward = arrow("arrowForward", QString::fromUtf8("Листать вперёд: %1").arg(name));
  // The scroll area is the connection's context object, so the connection ends with it and the
  // lambda's plain pointer is not used after that.
  QObject::connect(back, &QPushButton::clicked, scroll,
                   [scroll] { scroll->scroll_by(-kShelfStep); });
  QObject::connect(forward, &QPushButton::clicked, scroll,
                   [scroll] { scroll->scroll_by(kShelfStep); });
  header->addWidget(back);
  header->addWidget(forward);
  col->addLayout(header);
  col->addWidget(scroll);
  return box;
}

// The page context is copied into the apply step, which runs after this function has returned. The
// client, pictures and shell in it are references, so they must outlive the load. The empty busy
// text means no busy notice is set.
void show_home(const PageContext& pages) {
  load<HomeData>(
      pages.shell, {},
      [&client = pages.client]() -> Result<HomeData> {
        HomeData d;
        // Without the continue list the catalog's shelves still show.
        if (auto cont = client.continue_list()) d.cont = std::move(*cont);
        // Unlike the continue list, the shelves are required: if this call fails, the whole load
        // fails, and a continue list already fetched is discarded.
        auto shelves = client.home();
        if (!shelves) return fail(shelves.error());
        d.shelves = std::move(*shelves);
        return d;
      },
      [pages](const HomeData& d) {
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setSpacing(30);
        // Wraps the content while it has no rows yet, because each shelf below takes the page's
        // scroll area as an argument.
        QScrollArea* page = page_scroll(content);
        if (!d.cont.empty()) {
          std::vector<Tappable*> cards;
          cards.reserve(d.cont.size());
          for (const ContinueItem& item : d.cont)
            cards.push_back(continue_card(pages.pictures, item, pages.open));
          rows->addWidget(shelf(QString::fromUtf8("Продолжить просмотр"), cards, page));
        }
        for (const ShelfView& s : d.shelves) {
          std::vector<Tappable*> cards;
          cards.reserve(s.titles.size());
          for (const Title& t : s.titles) cards.push_back(card(pages.pictures, t, pages.open));
          rows->addWidget(shelf(QString::fromStdString(s.name), cards, page));
        }
        rows->addWidget(data_sources());
        rows->addStretch(1);
        page->setObjectName("home");
        // Handed to the shell only when every row is in place, so the viewer does not see the page
        // being filled.
        pages.shell.set_root(page);
        log::info("home shown", {{"shelves", static_cast<int64_t>(d.shelves.size())},
                                 {"continue", static_cast<int64_t>(d.cont.size())}});
      });
}

}  // namespace lanto::desktop

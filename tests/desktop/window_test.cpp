// The window against the real service on a free port (built-in catalog with
// poster keys, posters from a local image host), through a relay that can
// hold, fail, cut or count any route.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "desktop/ui/app.hpp"
#include "desktop/ui/browse_page.hpp"
#include "desktop/ui/home_page.hpp"
#include "desktop/ui/search_page.hpp"
#include "wait.hpp"
#include "window_fixture.hpp"

namespace lanto::desktop {
namespace {

using std::chrono::milliseconds;

QStringList label_texts(QWidget* w) {
  QStringList out;
  if (w == nullptr) return out;
  for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
  return out;
}

bool shows_text(QWidget* w, const QString& text) {
  return label_texts(w).contains(text);
}

// Keys as a Russian keyboard layout sends them: each with its letter.
void type(QWidget* field, const char* text) {
  for (QChar ch : QString::fromUtf8(text)) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(field, &release);
  }
}

QDialog* open_dialog(QWidget* shell) {
  for (QDialog* d : shell->findChildren<QDialog*>())
    if (d->isVisible()) return d;
  return nullptr;
}

class Window : public StagedWindow {
 protected:
  void SetUp() override { open_window(); }

  QWidget* home() {
    app_->show_home();
    EXPECT_TRUE(wait_until([&] { return app_->shell().top() != nullptr; }));
    return app_->shell().top();
  }
  BrowsePage* browse(Section section) {
    app_->shell().section_button(section)->click();
    auto* page = dynamic_cast<BrowsePage*>(app_->shell().top());
    EXPECT_NE(page, nullptr);
    return page;
  }
};

TEST_F(Window, HomeShowsTheContinueShelfFirstThenTheCatalogShelvesWithPosters) {
  ApiClient direct(shared_stage->base());
  auto shelves = direct.home();
  ASSERT_TRUE(shelves);
  ASSERT_FALSE(shelves->empty());
  const Title& watched = shelves->front().titles.front();
  ASSERT_TRUE(direct.save_progress({.title_id = watched.id,
                                    .hash = testkit::repeated_hash('c'),
                                    .position = 1800,
                                    .duration = 3600}));

  QWidget* page = home();
  QStringList texts = label_texts(page);
  ASSERT_TRUE(texts.contains(QString::fromUtf8("Продолжить просмотр")));
  EXPECT_LT(texts.indexOf(QString::fromUtf8("Продолжить просмотр")),
            texts.indexOf(QString::fromStdString(shelves->front().name)));
  for (const ShelfView& s : *shelves) EXPECT_TRUE(texts.contains(QString::fromStdString(s.name)));
  EXPECT_TRUE(texts.contains(QString::fromUtf8("осталось 30 мин")));

  auto strips = page->findChildren<ProgressStrip*>();
  ASSERT_EQ(strips.size(), 1);
  EXPECT_DOUBLE_EQ(strips[0]->fraction(), 0.5);

  // Every card is a named button; titles with a key get their picture.
  auto cards = page->findChildren<Tappable*>();
  EXPECT_GT(cards.size(), 20);
  for (Tappable* c : cards) EXPECT_FALSE(c->accessibleName().isEmpty());
  auto boxes = page->findChildren<PosterBox*>();
  EXPECT_TRUE(wait_until([&] {
    return std::any_of(boxes.begin(), boxes.end(), [](PosterBox* b) { return b->has_picture(); });
  }));
}

TEST_F(Window, AFailingContinueListHidesOnlyItsShelfAndAFailingHomeShowsTheDialog) {
  relay_->hook([](const http::Request& req, http::Response& res) {
    if (req.path != "/api/continue") return false;
    http::error(res, 500, "continue list broken");
    return true;
  });
  QWidget* first = home();
  EXPECT_FALSE(shows_text(first, QString::fromUtf8("Продолжить просмотр")));
  EXPECT_GT(first->findChildren<Tappable*>().size(), 20) << "the catalog's shelves still show";

  struct Case {
    const char* what;
    int status;
    const char* body;
    const char* message;
  } cases[] = {
      {"an error status", 500, "boom", "Что-то пошло не так. Попробуйте ещё раз."},
      {"garbage JSON", 200, "{\"shelves\": [", "Что-то пошло не так. Попробуйте ещё раз."},
      {"a 404 not from the service", 404, "gone", "Что-то пошло не так. Попробуйте ещё раз."},
      {"the service's not found", 404, R"({"error":"gone","kind":"not_found"})",
       "Видео больше недоступно. Выберите другую озвучку или качество."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    relay_->hook([&c](const http::Request& req, http::Response& res) {
      if (req.path != "/api/home") return false;
      res.status = c.status;
      res.body = c.body;
      return true;
    });
    app_->show_home();
    QDialog* d = nullptr;
    ASSERT_TRUE(wait_until([&] { return (d = open_dialog(&app_->shell())) != nullptr; }));
    EXPECT_TRUE(shows_text(d, QString::fromUtf8(c.message)));
    EXPECT_EQ(app_->shell().top(), first) << "the previous page stays";
    d->close();
  }
}

TEST_F(Window, BrowsePagesOfSixtyAndTheCachedSectionPage) {
  BrowsePage* films = browse(Section::films);
  ASSERT_TRUE(wait_until([&] { return films->cards() == 60; }));
  EXPECT_TRUE(films->more());
  EXPECT_EQ(relay_->count("/api/catalog/browse"), 1);
  EXPECT_EQ(relay_->last("/api/catalog/browse"),
            "/api/catalog/browse?genre=&kind=movie&limit=60&offset=0&sort=pop");

  // Scrolling near the end asks for the next 60.
  QScrollBar* bar = films->scroll()->verticalScrollBar();
  ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum());
  ASSERT_TRUE(wait_until([&] { return films->cards() == 120; }));
  EXPECT_NE(relay_->last("/api/catalog/browse").find("offset=60"), std::string::npos);

  // A short page (59) is the last.
  relay_->cut("/api/catalog/browse", 59);
  ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0 && films->cards() == 120; }));
  bar->setValue(bar->maximum());
  ASSERT_TRUE(wait_until([&] { return films->cards() == 179; }));
  EXPECT_FALSE(films->more());
  int asked = relay_->count("/api/catalog/browse");
  bar->setValue(0);
  bar->setValue(bar->maximum());
  EXPECT_FALSE(films->loading()) << "no page after a short one";
  ASSERT_TRUE(settle_calls());
  EXPECT_EQ(relay_->count("/api/catalog/browse"), asked);

  // Home and back: the same page, its rows and filters, no request.
  app_->shell().section_button(Section::home)->click();
  wait_until([&] { return app_->shell().top() != films; });
  app_->shell().section_button(Section::films)->click();
  EXPECT_EQ(app_->shell().top(), films);
  EXPECT_FALSE(films->loading());
  ASSERT_TRUE(settle_calls());
  EXPECT_EQ(films->cards(), 179);
  EXPECT_EQ(relay_->count("/api/catalog/browse"), asked);
}

TEST_F(Window, AFilterChangedWhileLoadingIsIgnoredAndLaterReloadsFromTheTop) {
  relay_->hold("/api/catalog/browse", milliseconds(600));
  BrowsePage* series = browse(Section::series);
  ASSERT_TRUE(series->loading());
  series->year_select()->setCurrentIndex(1);  // "С 2020", while the first page loads
  ASSERT_TRUE(wait_until([&] { return series->cards() == 60 && !series->loading(); }));
  EXPECT_EQ(relay_->count("/api/catalog/browse"), 1);
  EXPECT_EQ(relay_->last("/api/catalog/browse").find("year="), std::string::npos)
      << "loaded on the old filters";

  relay_->hold("/api/catalog/browse", milliseconds(0));
  QScrollBar* bar = series->scroll()->verticalScrollBar();
  ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum() / 4);          // not yet near the end
  series->year_select()->setCurrentIndex(2);  // "С 2010"
  ASSERT_TRUE(wait_until([&] { return relay_->count("/api/catalog/browse") == 2; }));
  EXPECT_EQ(relay_->last("/api/catalog/browse"),
            "/api/catalog/browse?genre=&kind=tv&limit=60&offset=0&sort=pop&year=2010");
  ASSERT_TRUE(wait_until([&] { return !series->loading(); }));
  EXPECT_EQ(bar->value(), 0) << "back at the top";
  EXPECT_EQ(series->offset(), series->cards());
}

TEST_F(Window, GenresComeFromTheServerAfterAllGenres) {
  BrowsePage* anime = browse(Section::films);
  ASSERT_TRUE(wait_until([&] { return anime->genre_select()->count() > 1; }))
      << relay_->last("/api/catalog/genres");
  EXPECT_EQ(anime->genre_select()->itemText(0), QString::fromUtf8("Все жанры"));
  EXPECT_EQ(anime->sort_select()->currentText(), QString::fromUtf8("Популярные"));
  EXPECT_EQ(anime->year_select()->currentText(), QString::fromUtf8("Любой год"));
}

TEST_F(Window, TenCardsWithOnePosterMakeOneImageRequestAndAllShowIt) {
  // Every anime title shares one poster.
  BrowsePage* anime = browse(Section::anime);
  ASSERT_TRUE(wait_until([&] { return anime->cards() >= 10; }));
  auto boxes = anime->findChildren<PosterBox*>();
  EXPECT_TRUE(wait_until([&] {
    return std::all_of(boxes.begin(), boxes.end(), [](PosterBox* b) { return b->has_picture(); });
  }));
  EXPECT_EQ(relay_->count("/img/w185/anime.jpg"), 1);
}

TEST_F(Window, SearchWaitsForTwoLettersAndQuietAndShowsOnlyTheNewest) {
  QWidget* start = home();
  QLineEdit* field = app_->shell().query();
  type(field, "м");
  ASSERT_TRUE(wait_until([&] { return app_->results_page() != nullptr; })) << "the quiet passed";
  EXPECT_EQ(relay_->count("/api/catalog/search"), 0) << "one letter does not search";
  EXPECT_TRUE(shows_text(app_->results_page(), QString::fromUtf8("Введите ещё одну букву")));

  relay_->hold("/api/catalog/search", milliseconds(700));
  type(field, "а");
  EXPECT_TRUE(app_->search_pending()) << "typing is still going on";
  EXPECT_EQ(app_->search_seq(), 1);
  ASSERT_TRUE(wait_until([&] { return relay_->count("/api/catalog/search") == 1; }));
  // Typing on while the first search runs: its answer is dropped.
  type(field, "трица");
  ASSERT_TRUE(wait_until([&] { return relay_->count("/api/catalog/search") == 2; }));
  QWidget* letter_page = app_->results_page();
  ASSERT_TRUE(wait_until([&] { return app_->results_page() != letter_page; }, milliseconds(3000)));
  EXPECT_EQ(app_->search_seq(), 3);
  for (int i = 0; i < Shell::kSections; ++i)
    EXPECT_TRUE(app_->shell().section_button(static_cast<Section>(i))->isFlat())
        << "no section highlighted";
  QStringList texts = label_texts(app_->results_page());
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_TRUE(texts.front().startsWith(QString::fromUtf8("«матрица»: найдено ")));
  ASSERT_TRUE(settle_calls());  // the older answer is in too
  EXPECT_EQ(app_->shell().depth(), 2u) << "results over home; the older answer made no page";

  // A new query replaces the results page on top; none found offers the trackers.
  QWidget* before = app_->results_page();
  relay_->hold("/api/catalog/search", milliseconds(0));
  field->setText(QString::fromUtf8("щщщщщ"));
  app_->search_now();
  ASSERT_TRUE(wait_until([&] { return app_->results_page() != before; }));
  EXPECT_EQ(app_->shell().depth(), 2u);
  EXPECT_TRUE(
      shows_text(app_->results_page(), QString::fromUtf8("По запросу «щщщщщ» ничего не нашлось")));
  auto buttons = app_->results_page()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("Не нашли? Поискать везде"));

  // Clearing the field goes back to the page searched from, highlighted again.
  field->clear();
  EXPECT_EQ(app_->shell().top(), start);
  EXPECT_FALSE(app_->shell().section_button(Section::home)->isFlat());
  EXPECT_EQ(app_->results_page(), nullptr);

  // Leaving search for a section leaves the query behind.
  type(field, "матрица");
  ASSERT_TRUE(wait_until([&] { return app_->results_page() != nullptr; }, milliseconds(3000)));
  browse(Section::films);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(app_->search_pending());
}

TEST(SearchTexts, TheCountSaysWhenTheLimitCutItShort) {
  struct Case {
    size_t count;
    const char* text;
  };
  for (Case c : {Case{1, "«а б»: найдено 1"}, Case{59, "«а б»: найдено 59"},
                 Case{kSearchLimit, "«а б»: найдено 60+"}})
    EXPECT_EQ(found_text(QString::fromUtf8("а б"), c.count), QString::fromUtf8(c.text));
}

TEST_F(Window, AnAnswerForAPageLeftBehindIsDropped) {
  relay_->hold("/api/title/", milliseconds(500));
  QWidget* first = home();
  auto* card = first->findChildren<Tappable*>().front();
  card->click();                                          // opens the title…
  app_->shell().section_button(Section::films)->click();  // …but the viewer moves on
  ASSERT_TRUE(wait_until([&] { return relay_->count("/api/title/") == 1; }));
  ASSERT_TRUE(settle_calls());  // its answer has come and was handled
  EXPECT_EQ(relay_->count("/api/title/"), 1);
  EXPECT_EQ(app_->shell().depth(), 1u);
  EXPECT_NE(dynamic_cast<BrowsePage*>(app_->shell().top()), nullptr);
  EXPECT_EQ(open_dialog(&app_->shell()), nullptr);

  // Left alone, the same tap opens the title's page.
  relay_->hold("/api/title/", milliseconds(0));
  app_->shell().section_button(Section::home)->click();
  app_->shell().top()->findChildren<Tappable*>().front()->click();
  ASSERT_TRUE(wait_until([&] { return app_->shell().depth() == 2; }));
  QTest::keyClick(&app_->shell(), Qt::Key_Escape);
  EXPECT_EQ(app_->shell().depth(), 1u);
}

// Enter on a card while its title is still loading, again and again (and
// the keypad's Enter, and the arrows): one title page opens, nothing else.
TEST_F(Window, KeysPressedWhileLoadingOpenOnePageAndNothingElse) {
  QWidget* start = home();
  app_->shell().activateWindow();
  QApplication::setActiveWindow(&app_->shell());
  relay_->hold("/api/title/", milliseconds(400));
  auto cards = start->findChildren<Tappable*>();
  ASSERT_GE(cards.size(), 2);
  Tappable* card = cards.front();
  card->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == card; }));
  for (int i = 0; i < 3; ++i) QTest::keyClick(card, Qt::Key_Return);
  QTest::keyClick(card, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), card) << "right, then left: back on the card";
  ASSERT_TRUE(wait_until([&] { return relay_->count("/api/title/") == 4; }));
  ASSERT_TRUE(settle_calls());
  EXPECT_EQ(app_->shell().depth(), 2u) << "one title page over home";
  EXPECT_EQ(open_dialog(&app_->shell()), nullptr);
  QTest::keyClick(&app_->shell(), Qt::Key_Escape);
  EXPECT_EQ(app_->shell().top(), start);
}

TEST_F(Window, EveryControlAndCardHasASpokenName) {
  home();
  browse(Section::films);
  ASSERT_TRUE(wait_until([&] { return !app_->shell().top()->findChildren<Tappable*>().empty(); }));
  for (QWidget* w : app_->shell().findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w);
    if (!control || qobject_cast<QScrollArea*>(w) || qobject_cast<QScrollBar*>(w)) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
  }
}

// Titles a catalog may hold: no name, a very long one, a poster that is a
// web page or a cut JPEG. They show placeholders and shortened names.
TEST(WindowBadInput, OddTitlesShowPlaceholdersAndShortNames) {
  Stage odd(odd_titles);
  App app(odd.base());
  app.shell().resize(1200, 800);
  app.show_home();
  app.shell().show();
  ASSERT_TRUE(wait_until([&] { return app.shell().top() != nullptr; }));
  auto cards = app.shell().top()->findChildren<Tappable*>();
  ASSERT_GE(cards.size(), 5);
  EXPECT_TRUE(cards[0]->accessibleName().startsWith(QString::fromUtf8("Без названия")));
  QStringList texts = label_texts(cards[1]);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_LE(texts.front().size(), 19);
  EXPECT_TRUE(wait_until([&] { return cards[4]->findChild<PosterBox*>()->has_picture(); }));
  // Every fetch has ended and what it brought is shown.
  ASSERT_TRUE(app.pictures().wait_for_fetches(10000));
  QApplication::processEvents();
  for (int i : {2, 3})
    EXPECT_FALSE(cards[i]->findChild<PosterBox*>()->has_picture()) << "card " << i;
}

TEST(WindowBadInput, AnEmptyCatalogShowsEmptyPages) {
  Stage empty([](catalog::Snapshot& s) {
    s.titles.clear();
    for (auto& shelf : s.shelves) shelf.ids.clear();
  });
  App app(empty.base());
  app.show_home();
  app.shell().show();
  ASSERT_TRUE(wait_until([&] { return app.shell().top() != nullptr; }));
  EXPECT_TRUE(app.shell().top()->findChildren<Tappable*>().empty());
  app.shell().section_button(Section::films)->click();
  auto* films = dynamic_cast<BrowsePage*>(app.shell().top());
  ASSERT_NE(films, nullptr);
  ASSERT_TRUE(wait_until([&] { return !films->loading(); }));
  EXPECT_EQ(films->cards(), 0);
  EXPECT_FALSE(films->more());
  ASSERT_TRUE(settle_calls());  // the genre list came, empty
  EXPECT_TRUE(films->genre_select()->isHidden()) << "no genres: no select holding only «Все жанры»";
  EXPECT_EQ(open_dialog(&app.shell()), nullptr);
}

}  // namespace
}  // namespace lanto::desktop

// The window's navigation and background loading, on real widgets.
#include "desktop/ui/shell.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"

namespace lanto::desktop {
namespace {

// Runs the event loop until cond holds (at most 5 s).
bool settle(const std::function<bool()>& cond) {
  // Each turn lasts about 10 ms whether the pool is busy or idle, because an idle pool makes
  // waitForDone return at once and the sleep then fills the time. So 500 turns make the 5 s, and a
  // cond that already holds costs nothing.
  for (int i = 0; i < 500 && !cond(); ++i) {
    // The loads run on the service calls' pool: a wait there lets a
    // finished one's answer be queued before the events are processed.
    if (service_calls().waitForDone(10)) QThread::msleep(10);
    QApplication::processEvents();
  }
  // Asked once more, so a cond that came true in the very last processEvents still counts.
  return cond();
}

// The local g mirrors the expected generation: it is raised by one where the page in view changes
// (set_root, push, a real pop) and left alone where it must not move (replace, and pop on the last
// page).
TEST(Shell, NavigationRaisesTheGenerationAndTheBackButtonFollowsTheStack) {
  std::vector<Section> asked;
  Shell ui([&](Section s) { asked.push_back(s); });
  int g = ui.gen();
  EXPECT_EQ(ui.section(), Section::home);
  EXPECT_FALSE(ui.section_button(Section::home)->isFlat());
  auto* home = new QWidget;
  ui.set_root(home);
  EXPECT_EQ(ui.gen(), ++g);
  EXPECT_FALSE(ui.back_button()->isEnabled());
  ui.push(new QWidget);
  EXPECT_EQ(ui.gen(), ++g);
  EXPECT_TRUE(ui.back_button()->isEnabled());
  ui.replace(new QWidget);  // swaps the top: the same page generation
  EXPECT_EQ(ui.gen(), g);
  EXPECT_EQ(ui.depth(), 2u);
  ui.pop();
  EXPECT_EQ(ui.gen(), ++g);
  EXPECT_EQ(ui.top(), home);
  ui.pop();  // one page: nothing
  EXPECT_EQ(ui.gen(), g);
  EXPECT_EQ(ui.depth(), 1u);

  // Another section asks for its page; coming back restores the cached one.
  ui.section_button(Section::films)->click();
  // The callback only records the request and no films page is ever set here, so the later return
  // to home can show nothing but the page kept from set_root.
  EXPECT_EQ(asked, std::vector<Section>{Section::films});
  EXPECT_FALSE(ui.section_button(Section::films)->isFlat());
  EXPECT_TRUE(ui.section_button(Section::home)->isFlat());
  ui.section_button(Section::home)->click();
  EXPECT_EQ(asked, std::vector<Section>{Section::films})
      << "the home page is cached: no new request";
  EXPECT_EQ(ui.top(), home);
}

// QPointer turns null when its object is destroyed, so the test can ask which pages are gone
// without touching freed memory.
TEST(Shell, PagesLeftBehindAreFreedAndCachedOnesKept) {
  Shell ui([](Section) {});
  QPointer<QWidget> home = new QWidget;
  ui.set_root(home);
  QPointer<QWidget> title = new QWidget, replaced = new QWidget;
  ui.push(replaced);
  // The stack is now home, title; replaced has left it without a pop, so it has to be freed by
  // replace itself.
  ui.replace(title);
  ui.pop();
  ui.section_button(Section::films)->click();
  QPointer<QWidget> films = new QWidget;
  ui.set_root(films);
  // A widget given to deleteLater lives until its DeferredDelete event is delivered. No event loop
  // runs in this test, so the events are sent by hand; nullptr means for every receiver.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(replaced) << "replaced on the stack";
  EXPECT_FALSE(title) << "popped";
  EXPECT_TRUE(home) << "cached as section 0";
  EXPECT_TRUE(films);
}

// Three pages are stacked so that each key gets a step of its own: Escape takes the depth from 3
// to 2, Backspace from 2 to 1, and the next Backspace finds nothing to leave.
TEST(Shell, EscapeAndBackspaceGoBackUnlessATextFieldTakesThem) {
  Shell ui([](Section) {});
  ui.set_root(new QWidget);
  ui.push(new QWidget);
  ui.push(new QWidget);
  ui.show();
  // Focus sits on the shell and not in the search field, so the keys below count as navigation.
  ui.setFocus();
  QTest::keyClick(&ui, Qt::Key_Escape);
  EXPECT_EQ(ui.depth(), 2u);
  QTest::keyClick(&ui, Qt::Key_Backspace);
  EXPECT_EQ(ui.depth(), 1u);
  QTest::keyClick(&ui, Qt::Key_Backspace);
  EXPECT_EQ(ui.depth(), 1u) << "one page: nothing to go back to";
  ui.push(new QWidget);
  ui.query()->setFocus();
  QTest::keyClicks(ui.query(), "ab");
  QTest::keyClick(ui.query(), Qt::Key_Backspace);
  // Both checks are needed: "ab" less one character shows that the field handled the key, and the
  // depth of 2 shows that the shell did not handle it as well.
  EXPECT_EQ(ui.query()->text(), "a");
  EXPECT_EQ(ui.depth(), 2u) << "the search field took the key";
}

TEST(Load, AStaleAnswerOnlyClearsTheBusyLine) {
  Shell ui([](Section) {});
  ui.set_root(new QWidget);
  // The loader spins on this flag, so its answer cannot arrive before the push below has raised
  // the generation. It is atomic because the pool thread reads it while the test thread writes it.
  std::atomic<bool> release{false};
  bool applied = false;
  load<int>(
      ui, QString::fromUtf8("Загружаем…"),
      [&]() -> Result<int> {
        while (!release) QThread::msleep(5);
        // A good value on purpose: were the answer not dropped as stale, it would reach the
        // callback and set applied.
        return 42;
      },
      [&](int) { applied = true; });
  EXPECT_TRUE(ui.busy_bar()->isVisibleTo(&ui));
  EXPECT_EQ(ui.busy_label()->text(), QString::fromUtf8("Загружаем…"));
  ui.push(new QWidget);  // the viewer moved on
  release = true;
  // The emptied label is the sign that the late answer has been handled; checking applied any
  // earlier would prove nothing.
  EXPECT_TRUE(settle([&] { return ui.busy_label()->text().isEmpty(); }));
  EXPECT_FALSE(applied);
  EXPECT_FALSE(ui.busy_bar()->isVisibleTo(&ui));
  EXPECT_EQ(ui.findChild<QDialog*>(), nullptr) << "no dialog for a dropped answer";

  int got = 0;
  // Nothing navigates during this second load, so its answer is current and must be applied:
  // dropping one answer does not stop later ones.
  load<int>(
      ui, {}, [] { return Result<int>(7); }, [&](int v) { got = v; });
  EXPECT_TRUE(settle([&] { return got == 7; }));
}

TEST(Load, AFailureShowsTheViewersMessage) {
  Shell ui([](Section) {});
  load<int>(
      ui, {}, [] { return Result<int>(fail("no peers answered", Kind::unavailable)); }, [](int) {});
  // settle sees the dialog only after processEvents has returned, so the failure dialog must not
  // run a blocking loop of its own.
  EXPECT_TRUE(settle([&] { return ui.findChild<QDialog*>() != nullptr; }));
  auto* d = ui.findChild<QDialog*>();
  EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Не получилось"));
  auto* text = d->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  // The label has to open with the viewer's sentence for this kind of failure, not with the raw
  // "no peers answered"; what follows the sentence is left open.
  EXPECT_TRUE(text->text().startsWith(QString::fromUtf8("Это видео сейчас не загружается.")));
  auto* ok = d->findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QString::fromUtf8("Понятно"));
}

TEST(Shell, EveryControlHasASpokenName) {
  Shell ui([](Section) {});
  // findChildren goes through the whole widget tree, so a button added to the shell later is
  // checked too.
  for (auto* b : ui.findChildren<QPushButton*>())
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->text().toStdString();
  EXPECT_FALSE(ui.query()->accessibleName().isEmpty());
  EXPECT_EQ(ui.section_button(Section::tv)->accessibleName(), QString::fromUtf8("На телевизоре"));
}

}  // namespace
}  // namespace lanto::desktop

namespace lanto::desktop {
namespace {

// The icons come from the linked font, not the desktop's theme: drawn glyphs.
// The exit question in the two modes: Qt's own buttons in Russian, and a
// text that says what leaving does.
TEST(Shell, TheExitQuestionSpeaksRussianAndMatchesWhatLeavingDoes) {
  struct Case {
    bool stops;
    const char* says;
  };
  for (Case c : {Case{true, "перестанет работать"}, Case{false, "продолжит работать"}}) {
    Shell ui([](Section) {});
    ui.set_exit_stops_service(c.stops);
    QStringList buttons;
    QString text;
    // Queued before confirm_exit, which blocks until the question is answered: the box's own event
    // loop runs this lambda, which reads the box and then closes it.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr || !box->isVisible()) continue;
        text = box->text();
        // Qt marks a button's shortcut letter with an ampersand, which is not part of the word the
        // viewer reads.
        for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
        box->button(QMessageBox::No)->click();
      }
    });
    EXPECT_FALSE(ui.confirm_exit());
    // The order of the buttons varies with the platform's style, so they are compared sorted.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({QString::fromUtf8("Да"), QString::fromUtf8("Нет")}));
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
  }
}

TEST(Icons, DrawTheirGlyphs) {
  for (const char* name : {"home", "mediaVideo", "arrowBack", "logout"}) {
    QImage img = theme_icon(name, Qt::black).pixmap(24, 24).toImage();
    int inked = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 0;
    // A 24 by 24 image has 576 pixels, so a glyph must ink between 21 and 555 of them. An empty or
    // null image counts 0 and fails here; a solid box fails the next check.
    EXPECT_GT(inked, 20) << name;
    EXPECT_LT(inked, 24 * 24 - 20) << name << ": a glyph, not a filled box";
  }
}

}  // namespace
}  // namespace lanto::desktop

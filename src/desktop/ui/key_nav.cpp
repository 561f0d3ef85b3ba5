#include "desktop/ui/key_nav.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

namespace {

QRect rect_in(const QWidget* w, const QWidget* root) {
  return {w->mapTo(root, QPoint(0, 0)), w->size()};
}

// What the arrows may land on: shown, enabled controls that take the focus
// by keyboard.
bool reachable(const QWidget* w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0;
}

bool same_row(const QRect& a, const QRect& b) {
  int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return overlap >= std::min(a.height(), b.height()) / 2;
}

bool ahead(const QRect& from, const QRect& to, Direction d) {
  switch (d) {
    case Direction::left:
      return same_row(from, to) && to.center().x() < from.center().x();
    case Direction::right:
      return same_row(from, to) && to.center().x() > from.center().x();
    case Direction::up:
      return to.center().y() < from.top();
    case Direction::down:
      return to.center().y() > from.bottom();
  }
  return false;
}

QScrollArea* page_of(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
    if (auto* page = qobject_cast<PageScroll*>(p)) return page;
  return nullptr;
}

// Turns the page a screen up or down and puts the focus on the card that
// now sits nearest to where the focused one sat.
bool turn_page(Tappable* from, bool down) {
  QScrollArea* page = page_of(from);
  if (page == nullptr) return false;
  QPoint was = rect_in(from, page->viewport()).center();
  QScrollBar* bar = page->verticalScrollBar();
  bar->setValue(bar->value() + (down ? bar->pageStep() : -bar->pageStep()));
  QRect view = page->viewport()->rect();
  Tappable* best = nullptr;
  int best_distance = std::numeric_limits<int>::max();
  for (Tappable* t : page->findChildren<Tappable*>()) {
    QRect r = rect_in(t, page->viewport());
    if (!reachable(t) || !view.contains(r.center())) continue;
    int distance = (r.center() - was).manhattanLength();
    if (distance < best_distance) best = t, best_distance = distance;
  }
  if (best != nullptr) best->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace

Tappable* neighbour(const Tappable* from, Direction d) {
  QWidget* root = from->window();
  QRect here = rect_in(from, root);
  // Up and down go to the nearest row first, then to the nearest column in
  // it; left and right to the nearest card of the same row.
  auto row_gap = [&](const QRect& r) { return std::abs(r.center().y() - here.center().y()); };
  auto column_gap = [&](const QRect& r) { return std::abs(r.center().x() - here.center().x()); };
  bool vertical = d == Direction::up || d == Direction::down;
  int nearest_row = std::numeric_limits<int>::max();
  std::vector<std::pair<Tappable*, QRect>> candidates;
  for (Tappable* t : root->findChildren<Tappable*>()) {
    if (t == from || !reachable(t)) continue;
    QRect r = rect_in(t, root);
    if (!ahead(here, r, d)) continue;
    candidates.emplace_back(t, r);
    nearest_row = std::min(nearest_row, row_gap(r));
  }
  Tappable* best = nullptr;
  int best_gap = std::numeric_limits<int>::max();
  for (const auto& [t, r] : candidates) {
    if (vertical && row_gap(r) > nearest_row + here.height() / 2) continue;
    int gap = column_gap(r);
    if (gap < best_gap) best = t, best_gap = gap;
  }
  return best;
}

void bring_into_view(QWidget* w) {
  // The shelf first, then the page around it.
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(w))
      area->ensureWidgetVisible(w, 16, 16);
  }
}

bool KeyNavigator::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  QWidget* focus = QApplication::focusWidget();
  // Keys travel up the parents: only the focused widget's own turn counts.
  if (focus == nullptr || watched != focus) return false;
  return key(focus, static_cast<QKeyEvent*>(e));
}

bool KeyNavigator::key(QWidget* focus, const QKeyEvent* e) {
  if (e->modifiers() & ~(Qt::KeypadModifier)) return false;
  auto* button = qobject_cast<QAbstractButton*>(focus);
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (button == nullptr || !button->isEnabled() || !button->isVisible()) return false;
    if (e->isAutoRepeat()) return true;  // a held key presses once
    button->click();
    return true;
  }
  auto* card = qobject_cast<Tappable*>(focus);
  if (card == nullptr) return false;
  std::optional<Direction> d;
  switch (e->key()) {
    case Qt::Key_Left:
      d = Direction::left;
      break;
    case Qt::Key_Right:
      d = Direction::right;
      break;
    case Qt::Key_Up:
      d = Direction::up;
      break;
    case Qt::Key_Down:
      d = Direction::down;
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return turn_page(card, e->key() == Qt::Key_PageDown);
    default:
      return false;
  }
  Tappable* next = neighbour(card, *d);
  // No card above: up leaves for the controls before the cards (filters,
  // the search field) in the usual order. Other ends of a row keep the
  // focus where it is.
  if (next == nullptr) return *d != Direction::up;
  next->setFocus(Qt::OtherFocusReason);
  bring_into_view(next);
  return true;
}

void install_key_navigation() {
  static KeyNavigator* navigator = nullptr;
  if (navigator != nullptr) return;
  navigator = new KeyNavigator(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(navigator);
}

}  // namespace lanto::desktop

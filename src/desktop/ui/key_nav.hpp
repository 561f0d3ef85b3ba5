// The window's keys as on a TV remote: Enter presses the focused card, tile
// or button; the arrows move between cards by where they sit on screen
// (left and right along a shelf or grid row, up and down to the next row at
// the same column); Page Up and Page Down turn the page and keep the focus
// on a card in sight.
#pragma once

#include <QObject>
#include <QPoint>

class QKeyEvent;
class QWidget;

namespace lanto::desktop {

class Tappable;

enum class Direction { left, right, up, down };

// The card nearest to `from` in the direction, among the shown cards of
// the same window; null when there is none that way.
Tappable* neighbour(const Tappable* from, Direction d);

// Scrolls every scroll area around `w` so that it is in sight.
void bring_into_view(QWidget* w);

class KeyNavigator : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool key(QWidget* focus, const QKeyEvent* e);
};

// Installs one navigator on the application (a second call does nothing).
void install_key_navigation();

}  // namespace lanto::desktop

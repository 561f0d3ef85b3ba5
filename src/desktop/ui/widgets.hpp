// Small widgets Qt has no ready form of: the tappable card, the shelf that
// hands vertical wheels to its page, the grid of fixed cells, the pill
// badge and the thin progress strip.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QProgressBar;

namespace lanto::desktop {

// A button made of any content: a soft rectangle over it while the pointer
// is on it (or it has the keyboard focus), the pointing hand as its cursor.
// Being a button, screen readers speak it and can press it.
class Tappable : public QAbstractButton {
  Q_OBJECT

 public:
  Tappable(QWidget* content, const QString& spoken_name, std::function<void()> tap,
           QWidget* parent = nullptr);
  bool lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void light(bool on);
  QWidget* hover_;
  bool lit_ = false;
};

// A page's vertical scroll area (its own class, so screen readers get the
// accessible form installed by install_accessibility).
class PageScroll : public QScrollArea {
  Q_OBJECT

 public:
  explicit PageScroll(QWidget* parent = nullptr);
};

// A horizontal shelf: a wheel turned mostly vertically scrolls the page
// around it instead, so the page does not stick while the pointer crosses
// a shelf.
class ShelfScroll : public QScrollArea {
  Q_OBJECT

 public:
  explicit ShelfScroll(QScrollArea* page, QWidget* parent = nullptr);
  // Moves the shelf by dx, kept between its start and its end.
  void scroll_by(int dx);

 protected:
  void wheelEvent(QWheelEvent* e) override;

 private:
  QPointer<QScrollArea> page_;
};

// Empties a layout: its widgets are hidden at once and deleted later.
void clear_layout(QLayout* layout);

// One line of text cut with "…" to whatever width its row gives it, so a
// long release title never makes its page wider than the window. Spoken and
// shown as a tooltip in full.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const QString& full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString full_;
};

// A layout's list of items, owned: what the layouts below share.
class ItemLayout : public QLayout {
 public:
  explicit ItemLayout(QWidget* parent = nullptr);
  ~ItemLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(items_.size()); }
  bool hasHeightForWidth() const override { return true; }
  Qt::Orientations expandingDirections() const override { return {}; }

 protected:
  std::vector<QLayoutItem*> items_;
};

// Lays its items out in fixed cells, left to right, wrapping rows.
class CellGrid : public ItemLayout {
 public:
  CellGrid(QSize cell, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& r) override;

  // Deletes every item and its widget.
  void clear();

 private:
  int columns(int width) const;
  QSize cell_;
};

// Lays its items out at their preferred sizes, left to right, wrapping
// to a new row where the width ends (selects that would overlap).
class FlowRow : public ItemLayout {
 public:
  explicit FlowRow(QWidget* parent = nullptr, int gap = 8);

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& r) override;

 private:
  // Places the items in `r` (when `apply`); returns the height used.
  int arrange(const QRect& r, bool apply) const;
  int gap_;
};

// A badge: bold white text on a rounded rectangle of `fill`.
class Pill : public QWidget {
  Q_OBJECT

 public:
  Pill(const QString& text, const QColor& fill, int pixels, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString text_;
  QColor fill_;
};

// A thin bar: the track across the whole width, the fill from the left.
class ProgressStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressStrip(double fraction, QWidget* parent = nullptr);
  double fraction() const { return frac_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double frac_;
};

// Qt 6.4 describes a scroll area to screen readers by a child list that
// shrinks when the area is hidden, and answers a reader still asking for
// the old last child with a read past that list. Our scroll areas get the
// plain widget form instead, which checks the index.
void install_accessibility();

// The endless bar that says something is under way, named "Загрузка" for
// screen readers.
QProgressBar* spinner(QSize size);

// A vertical scroll area for a page's content, framed by the theme inset.
QScrollArea* page_scroll(QWidget* content);

// A select's entries: each a text shown and the value read back.
using SelectEntries = std::vector<std::pair<QString, QVariant>>;
// A select named `spoken` for screen readers (which speak a select by its
// current entry, so what it chooses is its description too), holding
// `entries`.
QComboBox* value_select(const QString& spoken, const SelectEntries& entries = {});

}  // namespace lanto::desktop

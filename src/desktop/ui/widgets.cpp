#include "desktop/ui/widgets.hpp"

#include <QComboBox>

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

// The rectangle laid over a tappable's content; mouse events pass through.
class HoverMark : public QWidget {
 public:
  explicit HoverMark(Tappable* owner) : QWidget(owner), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_->lit()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(rect(), 12, 12);
    if (owner_->hasFocus()) {
      p.setPen(QPen(colors::kPrimary, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
  }

 private:
  Tappable* owner_;
};

}  // namespace

Tappable::Tappable(QWidget* content, const QString& spoken_name, std::function<void()> tap,
                   QWidget* parent)
    : QAbstractButton(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(content);
  hover_ = new HoverMark(this);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // A button's own policy takes its size hint as its least width: a wide
  // row (a release, a file) would then make the page wider than the window.
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
  setAccessibleName(spoken_name);
  setToolTip(spoken_name);
  connect(this, &QAbstractButton::clicked, this, [tap = std::move(tap)] {
    if (tap) tap();
  });
}

void Tappable::paintEvent(QPaintEvent*) {}  // the content paints itself

void Tappable::light(bool on) {
  lit_ = on || hasFocus() || underMouse();
  hover_->raise();
  hover_->update();
}

void Tappable::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  light(true);
}
void Tappable::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  light(hasFocus());
}
void Tappable::focusInEvent(QFocusEvent* e) {
  QAbstractButton::focusInEvent(e);
  light(true);
}
void Tappable::focusOutEvent(QFocusEvent* e) {
  QAbstractButton::focusOutEvent(e);
  light(underMouse());
}
void Tappable::resizeEvent(QResizeEvent* e) {
  QAbstractButton::resizeEvent(e);
  hover_->setGeometry(rect());
  hover_->raise();
}

PageScroll::PageScroll(QWidget* parent) : QScrollArea(parent) {
  // Its cards and controls take the focus; the area itself would be an
  // invisible stop (Page Up and Page Down still reach it from them).
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

namespace {

QAccessibleInterface* scroll_area_accessible(const QString& key, QObject* object) {
  if (key != PageScroll::staticMetaObject.className() &&
      key != ShelfScroll::staticMetaObject.className())
    return nullptr;
  auto* w = qobject_cast<QWidget*>(object);
  return w ? new QAccessibleWidget(w, QAccessible::Pane) : nullptr;
}

}  // namespace

void install_accessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(scroll_area_accessible);
}

ShelfScroll::ShelfScroll(QScrollArea* page, QWidget* parent) : QScrollArea(parent), page_(page) {
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
}

void ShelfScroll::scroll_by(int dx) {
  QScrollBar* bar = horizontalScrollBar();
  bar->setValue(std::clamp(bar->value() + dx, 0, bar->maximum()));
}

void ShelfScroll::wheelEvent(QWheelEvent* e) {
  QPoint d = e->angleDelta().isNull() ? e->pixelDelta() : e->angleDelta();
  if (std::abs(d.y()) > std::abs(d.x())) {
    if (page_) QCoreApplication::sendEvent(page_->verticalScrollBar(), e);
    return;
  }
  QCoreApplication::sendEvent(horizontalScrollBar(), e);
}

ItemLayout::ItemLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
}

ItemLayout::~ItemLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void ItemLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
}

QLayoutItem* ItemLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* ItemLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

CellGrid::CellGrid(QSize cell, QWidget* parent) : ItemLayout(parent), cell_(cell) {}

void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void CellGrid::clear() {
  clear_layout(this);
  invalidate();
}

int CellGrid::columns(int width) const {
  return std::max(1, width / cell_.width());
}

int CellGrid::heightForWidth(int width) const {
  int n = count();
  int cols = columns(width);
  return (n + cols - 1) / cols * cell_.height();
}

QSize CellGrid::sizeHint() const {
  return {cell_.width() * 5, heightForWidth(cell_.width() * 5)};
}

QSize CellGrid::minimumSize() const {
  return cell_;
}

void CellGrid::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  int cols = columns(r.width());
  // The columns sit in the middle: no empty band on one side only.
  int left = r.x() + std::max(0, (r.width() - cols * cell_.width()) / 2);
  for (int i = 0; i < count(); ++i) {
    QRect cell(left + i % cols * cell_.width(), r.y() + i / cols * cell_.height(), cell_.width(),
               cell_.height());
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    QSize want = item->sizeHint().boundedTo(cell.size());
    item->setGeometry(QRect(cell.topLeft(), want));
  }
}

FlowRow::FlowRow(QWidget* parent, int gap) : ItemLayout(parent), gap_(gap) {}

QSize FlowRow::sizeHint() const {
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += item->sizeHint().width() + (width > 0 ? gap_ : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

QSize FlowRow::minimumSize() const {
  QSize most;
  for (QLayoutItem* item : items_) most = most.expandedTo(item->minimumSize());
  return most;
}

int FlowRow::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

void FlowRow::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  arrange(r, true);
}

int FlowRow::arrange(const QRect& r, bool apply) const {
  int x = r.x();
  int y = r.y();
  int row_height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize want = item->sizeHint().boundedTo(QSize(r.width(), QWIDGETSIZE_MAX));
    if (x > r.x() && x + want.width() > r.right() + 1) {
      x = r.x();
      y += row_height + gap_;
      row_height = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), want));
    x += want.width() + gap_;
    row_height = std::max(row_height, want.height());
  }
  return y + row_height - r.y();
}

Pill::Pill(const QString& text, const QColor& fill, int pixels, QWidget* parent)
    : QWidget(parent), text_(text), fill_(fill) {
  setFont(font_of_size(pixels, true));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
}

QSize Pill::sizeHint() const {
  QFontMetrics m(font());
  return {m.horizontalAdvance(text_) + 16, m.height() + 6};
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(rect(), 6, 6);
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter, text_);
}

ProgressStrip::ProgressStrip(double fraction, QWidget* parent)
    : QWidget(parent), frac_(std::clamp(fraction, 0.0, 1.0)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setMinimumSize(0, 4);
  setAccessibleName(QString::fromUtf8("Просмотрено %1%").arg(qRound(frac_ * 100)));
}

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colors::kProgressTrack);
  p.fillRect(QRect(0, 0, static_cast<int>(std::lround(width() * frac_)), height()),
             colors::kPrimary);
}

QProgressBar* spinner(QSize size) {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);  // endless
  bar->setTextVisible(false);
  bar->setFixedSize(size);
  bar->setAccessibleName(QString::fromUtf8("Загрузка"));
  return bar;
}

QScrollArea* page_scroll(QWidget* content) {
  auto* scroll = new PageScroll;
  content->layout()->setContentsMargins(kInset, kInset, kInset, kInset);
  scroll->setWidget(content);
  return scroll;
}

QComboBox* value_select(const QString& spoken, const SelectEntries& entries) {
  auto* s = new QComboBox;
  for (const auto& [label, value] : entries) s->addItem(label, value);
  s->setAccessibleName(spoken);
  s->setAccessibleDescription(spoken);
  return s;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
  setAccessibleName(full_);
  setToolTip(full_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, e->size().width()));
}

}  // namespace lanto::desktop

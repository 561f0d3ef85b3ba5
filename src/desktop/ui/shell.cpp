#include "desktop/ui/shell.hpp"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/text/messages.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/key_nav.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

struct SectionSpec {
  const char* text;
  const char* icon;
};
constexpr std::array<SectionSpec, Shell::kSections> kSectionSpecs = {{
    {"Главная", "home"},
    {"Фильмы", "mediaVideo"},
    {"Сериалы", "mediaPlay"},
    {"Аниме", "mediaPhoto"},
    {"На телевизоре", "computer"},
    {"Настройки", "settings"},
}};

QColor foreground(const QWidget* w) {
  return w->palette().color(QPalette::WindowText);
}

}  // namespace

Shell::Shell(std::function<void(Section)> section, QWidget* parent)
    : QWidget(parent), section_action_(std::move(section)) {
  setAcceptDrops(true);  // a .torrent dropped on the window opens it
  query_ = new QLineEdit(this);
  query_->setPlaceholderText(QString::fromUtf8("Найти фильм, сериал, аниме…   Ctrl+F"));
  query_->setAccessibleName(QString::fromUtf8("Поиск"));
  query_->setClearButtonEnabled(true);
  query_->addAction(theme_icon("search", colors::kSecondLine), QLineEdit::LeadingPosition);
  for (QToolButton* clear : query_->findChildren<QToolButton*>()) {
    clear->setAccessibleName(QString::fromUtf8("Очистить поиск"));
    clear->setToolTip(clear->accessibleName());
  }

  back_ = new QPushButton(this);
  back_->setIcon(theme_icon("arrowBack", foreground(this)));
  back_->setAccessibleName(QString::fromUtf8("Назад"));
  back_->setToolTip(QString::fromUtf8("Назад"));
  back_->setFlat(true);
  back_->setEnabled(false);
  connect(back_, &QPushButton::clicked, this, [this] { pop(); });

  auto* top_row = new QHBoxLayout;
  top_row->addWidget(back_);
  top_row->addWidget(query_, 1);

  busy_ = new QProgressBar(this);
  busy_->setRange(0, 0);  // endless
  busy_->setMaximumWidth(160);
  busy_->setTextVisible(false);
  busy_->setAccessibleName(QString::fromUtf8("Загрузка"));
  busy_->hide();
  busy_text_ = new QLabel(this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(busy_);
  bottom->addWidget(busy_text_, 1);

  body_ = new QStackedWidget(this);

  // Hidden until there is something to offer (a newer release).
  banner_ = new QWidget(this);
  banner_->setLayout(new QVBoxLayout);
  banner_->layout()->setContentsMargins(0, 0, 0, 0);
  banner_->hide();

  notice_ = new QWidget(this);
  notice_->hide();

  auto* centre = new QVBoxLayout;
  centre->addWidget(banner_);
  centre->addWidget(notice_);
  centre->addLayout(top_row);
  centre->addWidget(body_, 1);
  centre->addLayout(bottom);

  auto* frame = new QHBoxLayout(this);
  frame->addWidget(build_sidebar());
  frame->addLayout(centre, 1);

  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(find, &QShortcut::activated, this, [this] {
    query_->setFocus(Qt::ShortcutFocusReason);
    query_->selectAll();
  });

  set_exit_stops_service(true);
  select_section(Section::home);
}

void Shell::set_exit_stops_service(bool stops) {
  exit_stops_service_ = stops;
  confirm_exit = [this] {
    QString title = QString::fromUtf8(exit_stops_service_ ? "Выйти из lanto?" : "Закрыть окно?");
    QString text = QString::fromUtf8(
        exit_stops_service_ ? "На телевизоре lanto тоже перестанет работать."
                            : "Сервер lanto продолжит работать, телевизор его по-прежнему увидит.");
    return QMessageBox::question(this, title, text) == QMessageBox::Yes;
  };
}

void Shell::show_notice(const QString& text) {
  delete notice_->layout();
  for (QWidget* w : notice_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->deleteLater();
  auto* row = new QHBoxLayout(notice_);
  row->setContentsMargins(kInset, 8, 8, 8);
  auto* label = new QLabel(text, notice_);
  label->setWordWrap(true);
  auto* ok = new QPushButton(QString::fromUtf8("Понятно"), notice_);
  ok->setAccessibleName(QString::fromUtf8("Понятно"));
  connect(ok, &QPushButton::clicked, notice_, &QWidget::hide);
  row->addWidget(label, 1);
  row->addWidget(ok, 0, Qt::AlignVCenter);
  notice_->setAutoFillBackground(true);
  QPalette p = notice_->palette();
  p.setColor(QPalette::Window, colors::kInputBackground);
  notice_->setPalette(p);
  notice_->show();
}

QWidget* Shell::build_sidebar() {
  auto* side = new QWidget(this);
  auto* col = new QVBoxLayout(side);
  for (int i = 0; i < kSections; ++i) {
    const SectionSpec& s = kSectionSpecs[static_cast<size_t>(i)];
    auto* b =
        new QPushButton(theme_icon(s.icon, foreground(this)), QString::fromUtf8(s.text), side);
    b->setAccessibleName(QString::fromUtf8(s.text));
    b->setFlat(true);
    b->setStyleSheet("text-align: left; padding: 8px 12px;");
    connect(b, &QPushButton::clicked, this, [this, i] { tap_section(static_cast<Section>(i)); });
    tabs_[static_cast<size_t>(i)] = b;
    col->addWidget(b);
  }
  col->addStretch(1);
  // Leaving is set apart from the sections by a rule.
  auto* rule = new QFrame(side);
  rule->setFrameShape(QFrame::HLine);
  rule->setFixedHeight(1);
  rule->setStyleSheet(QString("background: %1; border: none;").arg(colors::kButton.name()));
  col->addWidget(rule);
  auto* exit =
      new QPushButton(theme_icon("logout", foreground(this)), QString::fromUtf8("Выход"), side);
  exit->setAccessibleName(QString::fromUtf8("Выход"));
  exit->setFlat(true);
  exit->setStyleSheet("text-align: left; padding: 8px 12px;");
  exit_ = exit;
  connect(exit, &QPushButton::clicked, this, [this] {
    if (confirm_exit && confirm_exit() && on_exit) on_exit();
  });
  col->addWidget(exit);
  return side;
}

void Shell::tap_section(Section s) {
  {
    // Leaving search for a section leaves its query behind.
    QSignalBlocker quiet(query_);
    query_->clear();
  }
  select_section(s);
  auto it = sections_.find(s);
  if (it != sections_.end() && it->second) {
    // The cached page keeps its filters, rows and scroll position.
    pages_ = {it->second};
    show_top();
    return;
  }
  if (section_action_) section_action_(s);
}

void Shell::select_section(std::optional<Section> s) {
  section_ = s;
  mark_section();
  pages_.clear();
  ++gen_;
}

void Shell::mark_section() {
  // The current section's button stands out (raised); the rest are flat.
  // Plain buttons, not toggles: a screen reader speaks them as buttons.
  QWidget* page = top();
  bool outside = page != nullptr && page->property(kOutsideSections).toBool();
  for (int i = 0; i < kSections; ++i)
    tabs_[static_cast<size_t>(i)]->setFlat(outside || section_ != static_cast<Section>(i));
}

void Shell::push(QWidget* page) {
  if (QWidget* covered = top(); covered != nullptr) {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && covered->isAncestorOf(focus)) focus_of_[covered] = focus;
  }
  pages_.emplace_back(page);
  ++gen_;
  show_top();
}

void Shell::pop() {
  if (pages_.size() < 2) return;
  pages_.pop_back();
  ++gen_;
  show_top();
  auto it = focus_of_.find(top());
  if (it != focus_of_.end() && it->second) {
    it->second->setFocus(Qt::OtherFocusReason);
    bring_into_view(it->second);
  }
}

void Shell::replace(QWidget* page) {
  if (pages_.empty()) {
    pages_.emplace_back(page);
    ++gen_;
  } else {
    pages_.back() = page;
  }
  show_top();
}

void Shell::set_root(QWidget* page) {
  pages_ = {QPointer<QWidget>(page)};
  sections_[section_.value_or(Section::home)] = page;
  ++gen_;
  show_top();
}

void Shell::set_only(QWidget* page) {
  pages_ = {QPointer<QWidget>(page)};
  show_top();
}

void Shell::show_top() {
  QWidget* page = top();
  if (page) {
    if (body_->indexOf(page) < 0) body_->addWidget(page);
    body_->setCurrentWidget(page);
  }
  back_->setEnabled(pages_.size() >= 2);
  mark_section();
  // Pages neither on the stack, nor shown, nor cached as a section's page
  // are done with (popped, replaced, or left with their section).
  for (int i = body_->count() - 1; i >= 0; --i) {
    QWidget* w = body_->widget(i);
    bool kept = w == body_->currentWidget();
    for (const auto& p : pages_) kept = kept || p == w;
    for (const auto& [s, p] : sections_) kept = kept || p == w;
    if (kept) continue;
    body_->removeWidget(w);
    focus_of_.erase(w);
    w->deleteLater();
  }
}

void Shell::set_busy(const QString& text) {
  busy_text_->setText(text);
  busy_->setVisible(!text.isEmpty());
}

void Shell::fail(const Error& e) {
  inform(QString::fromUtf8("Не получилось"), QString::fromStdString(human(e)));
}

void Shell::inform(const QString& title, const QString& message) {
  ask(title, message, {{QString::fromUtf8("Понятно"), {}}});
}

QDialog* Shell::ask(const QString& title, const QString& message,
                    const std::vector<Choice>& buttons) {
  auto* d = new QDialog(this);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(title);
  auto* text = new QLabel(message, d);
  text->setWordWrap(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const auto& [label, action] : buttons) {
    auto* b = new QPushButton(label, d);
    b->setAccessibleName(label);
    connect(b, &QPushButton::clicked, d, [d, action] {
      d->accept();
      if (action) action();
    });
    row->addWidget(b);
  }
  auto* col = new QVBoxLayout(d);
  col->addWidget(text);
  col->addLayout(row);
  d->resize(buttons.size() > 1 ? 520 : 460, d->sizeHint().height());
  d->open();
  return d;
}

void Shell::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  constexpr int kNarrow = 760;
  bool compact = width() < kNarrow;
  if (compact == compact_) return;  // only a crossing of the width changes the texts
  compact_ = compact;
  std::vector<QPushButton*> side(tabs_.begin(), tabs_.end());
  side.push_back(exit_);
  for (QPushButton* b : side) {
    b->setText(compact ? QString() : b->accessibleName());
    b->setToolTip(b->accessibleName());
  }
}

void Shell::keyPressEvent(QKeyEvent* e) {
  // Only keys no child took arrive here: a text field keeps its Backspace.
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Escape) {
    pop();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void Shell::dragEnterEvent(QDragEnterEvent* e) {
  const QMimeData* m = e->mimeData();
  if (on_drop && m->hasUrls() && !m->urls().isEmpty() && m->urls().front().isLocalFile())
    e->acceptProposedAction();
}

void Shell::dropEvent(QDropEvent* e) {
  if (!on_drop) return;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) on_drop(QFile::encodeName(u.toLocalFile()).toStdString());
  e->acceptProposedAction();
}

}  // namespace lanto::desktop

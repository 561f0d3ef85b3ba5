#include "desktop/ui/theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace lanto::desktop {

void apply_theme(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  p.setColor(QPalette::Window, colors::kBackground);
  p.setColor(QPalette::WindowText, colors::kForeground);
  p.setColor(QPalette::Base, colors::kInputBackground);
  p.setColor(QPalette::AlternateBase, colors::kButton);
  p.setColor(QPalette::Text, colors::kForeground);
  p.setColor(QPalette::PlaceholderText, colors::kSecondLine);
  p.setColor(QPalette::Button, colors::kButton);
  p.setColor(QPalette::ButtonText, colors::kForeground);
  p.setColor(QPalette::Highlight, colors::kSelection);
  p.setColor(QPalette::HighlightedText, colors::kForeground);
  p.setColor(QPalette::ToolTipBase, colors::kInputBackground);
  p.setColor(QPalette::ToolTipText, colors::kForeground);
  p.setColor(QPalette::Link, colors::kPrimary);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, colors::kSecondLine.darker(140));
  app.setPalette(p);

  // The platform's default face; when the desktop names none that is
  // installed, DejaVu Sans (installed with the program) has the Cyrillic.
  QFont f = QApplication::font();
  if (!QFontDatabase::families().contains(f.family())) f.setFamily("DejaVu Sans");
  f.setPixelSize(14);
  app.setFont(f);
  apply_look(app);
}

namespace {

QString hex(const QColor& c) {
  return c.name(c.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb);
}

// Slim scrollbars without arrows; selects, fields and buttons rounded like
// the cards; one focus ring, the cards' own, on every control.
QString style_sheet() {
  QString s = R"(
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle { background: @track; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 40px; }
QScrollBar::handle:horizontal { min-width: 40px; }
QScrollBar::handle:hover { background: @second; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QComboBox, QLineEdit, QPushButton, QToolButton {
  border: 2px solid transparent; border-radius: 10px; }
QComboBox { background: @button; padding: 5px 10px; }
QComboBox::drop-down { border: none; width: 22px; }
QLineEdit { background: @input; padding: 5px 8px; }
QPushButton { background: @button; padding: 6px 14px; }
QPushButton:flat { background: transparent; }
QPushButton:hover, QComboBox:hover { background: @hover; }
QPushButton:disabled { color: @disabled; }
QComboBox:focus, QLineEdit:focus, QPushButton:focus, QToolButton:focus { border-color: @primary; }
QComboBox QAbstractItemView { background: @input; border: 1px solid @button;
  selection-background-color: @selection; }
)";
  s.replace("@track", hex(QColor(255, 255, 255, 70)));
  s.replace("@second", hex(colors::kSecondLine));
  s.replace("@button", hex(colors::kButton));
  s.replace("@input", hex(colors::kInputBackground));
  s.replace("@hover", hex(colors::kButton.lighter(125)));
  s.replace("@disabled", hex(colors::kSecondLine.darker(140)));
  s.replace("@primary", hex(colors::kPrimary));
  s.replace("@selection", hex(colors::kSelection));
  return s;
}

}  // namespace

void apply_look(QApplication& app) {
  app.setStyleSheet(style_sheet());
}

bool install_qt_russian(QApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* qt = new QTranslator(&app);
  // Debian's qt6-translations-l10n: Qt's own dialog buttons and menus.
  if (!qt->load(QLocale(QLocale::Russian), "qtbase", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  return QApplication::installTranslator(qt);
}

QFont font_of_size(int pixels, bool bold) {
  QFont f = QApplication::font();
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QLabel* heading(const QString& text, int pixels) {
  auto* l = new QLabel(text);
  l->setFont(font_of_size(pixels, true));
  l->setWordWrap(true);
  return l;
}

}  // namespace lanto::desktop

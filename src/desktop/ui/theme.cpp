#include "desktop/ui/theme.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>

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

// The window's look: a dark palette (posters and the card colours are made
// for it), the named colours and the common sizes.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

class QApplication;
class QLabel;

namespace lanto::desktop {

namespace colors {
inline const QColor kBackground{24, 21, 32};
inline const QColor kInputBackground{36, 32, 46};
inline const QColor kButton{48, 42, 62};
inline const QColor kForeground{238, 234, 246};
inline const QColor kPrimary{150, 104, 250};
inline const QColor kSelection{92, 64, 160};
inline const QColor kSecondLine{180, 174, 196};
inline const QColor kPosterBox{36, 32, 46};
inline const QColor kPlaceholderFrom{59, 42, 92};
inline const QColor kPlaceholderTo{92, 34, 70};
inline const QColor kProgressTrack{0, 0, 0, 160};
// Badges and counts: good, fair and poor, and a muted grey.
inline const QColor kGood{46, 158, 91};
inline const QColor kFair{201, 138, 26};
inline const QColor kPoor{200, 72, 72};
inline const QColor kMuted{74, 69, 88};
}  // namespace colors

inline constexpr int kInset = 16;  // the theme inset, around pages and bars
inline constexpr int kGap = 8;     // the theme gap between a box's children

// Fusion with the dark palette, and a UI face that has Cyrillic.
void apply_theme(QApplication& app);

// The style sheet alone (scrollbars, rounded controls, focus rings).
void apply_look(QApplication& app);
// Qt's own texts (dialog buttons, context menus) in Russian; false when
// the translation file is missing.
bool install_qt_russian(QApplication& app);

// A bold label in the foreground colour at `pixels` size.
QLabel* heading(const QString& text, int pixels);
// The application font at another pixel size (and weight).
QFont font_of_size(int pixels, bool bold = false);

// A service text (UTF-8) as Qt holds it.
inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace lanto::desktop

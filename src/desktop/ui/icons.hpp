// The window's icons, drawn from the icon font linked into the program, so
// they look the same on every desktop whatever its icon theme.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace lanto::desktop {

// Loads the icon font once (on the UI thread, after the application exists).
void load_icon_font();
// A named icon of the toolkit's set ("home", "mediaVideo", "arrowBack", …)
// in the given colour.
QIcon theme_icon(const QString& name, const QColor& color);
// The program's logo: the window's and the tray's icon.
QIcon app_icon();

}  // namespace lanto::desktop

// The home page's rows: a shelf is a heading with two arrow buttons over a
// row of cards that scrolls sideways.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace lanto::desktop {

class Tappable;

// One shelf; a mostly-vertical wheel over it scrolls `page`.
QWidget* shelf(const QString& name, const std::vector<Tappable*>& cards, QScrollArea* page);

}  // namespace lanto::desktop

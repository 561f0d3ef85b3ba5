// The home page's rows: a shelf is a heading with two arrow buttons over a
// row of cards that scrolls sideways.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QScrollArea;

#include "desktop/ui/page_context.hpp"

namespace lanto::desktop {

class Tappable;

// Home: the continue shelf, then the catalog's shelves, as the section's root.
void show_home(const PageContext& pages);

// One shelf; a mostly-vertical wheel over it scrolls `page`.
QWidget* shelf(const QString& name, const std::vector<Tappable*>& cards, QScrollArea* page);

}  // namespace lanto::desktop

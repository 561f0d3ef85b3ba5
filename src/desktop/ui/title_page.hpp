// A title's page: its poster, name, year and kind, rating and description.
#pragma once

#include <QWidget>

#include "desktop/api/records.hpp"
#include "desktop/ui/pictures.hpp"

namespace lanto::desktop {

QWidget* title_page(Pictures& pictures, const Title& t);

}  // namespace lanto::desktop

// The poster cards of every catalog page: a title's card (with its rating
// badge) and a continue card (with its progress bar). A tap opens the title.
#pragma once

#include <QSize>

#include <functional>
#include <string>

#include "desktop/api/records.hpp"
#include "desktop/ui/pictures.hpp"
#include "desktop/ui/poster.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

inline constexpr QSize kPosterSize{150, 225};
inline constexpr QSize kCardSize{150, 272};
inline constexpr QSize kGridCell{170, 292};  // a card and a gutter of 20

using OpenTitle = std::function<void(const std::string& id)>;

// A poster box for a picture key ("w185", "w342"…): the picture when the
// key is set, else the gradient with a film glyph.
PosterBox* poster_frame(Pictures& pictures, const std::string& key, const std::string& size,
                        QSize box);

// The badge's colour: green from 7.5 up, amber from 6 up, else grey.
QColor rating_color(double rating);
Pill* rating_badge(double rating, QWidget* parent);

Tappable* card(Pictures& pictures, const Title& t, const OpenTitle& open);
Tappable* continue_card(Pictures& pictures, const ContinueItem& item, const OpenTitle& open);

}  // namespace lanto::desktop

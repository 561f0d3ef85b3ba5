// The search field's results page.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "desktop/ui/page_context.hpp"

class QScrollArea;

namespace lanto::desktop {

// The titles found for `query` as cards, or "nothing found" with the offer
// to search the trackers, which runs `everywhere`.
QScrollArea* results_page(const PageContext& pages, const QString& query,
                          const std::vector<Title>& titles,
                          const std::function<void()>& everywhere);

}  // namespace lanto::desktop

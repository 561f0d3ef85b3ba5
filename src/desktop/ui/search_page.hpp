// The search field's results page.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "desktop/ui/page_context.hpp"

class QScrollArea;

namespace lanto::desktop {

// The catalog's search answers at most this many titles.
inline constexpr size_t kSearchLimit = 60;

// The titles found for `query` as cards, or "nothing found" with the offer
// to search the trackers, which runs `everywhere`.
QScrollArea* results_page(const PageContext& pages, const QString& query,
                          const std::vector<Title>& titles,
                          const std::function<void()>& everywhere);
// What a single letter shows: "Введите ещё одну букву".
QScrollArea* one_more_letter_page();
// "найдено N", or "найдено N+" when the search's limit was reached.
QString found_text(const QString& query, size_t count);

}  // namespace lanto::desktop

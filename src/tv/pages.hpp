// The TV's start document, menu, and its home, browse and search pages.
#pragma once

#include <string>
#include <vector>

#include "catalog/types.hpp"
#include "tv/docs.hpp"
#include "watch/continue_list.hpp"

namespace lanto::tv {

Json start_document(const std::string& base);
Json menu_document(const std::string& base);
// The continue shelf (when there is something to continue), then each
// catalog shelf in pages of six.
Json home_page(const std::string& base, const std::vector<watch::ContinueItem>& continue_items,
               const std::vector<catalog::ShelfView>& shelves);
// kind and sort as the request gave them; titles in the sort's order.
Json browse_page(const std::string& base, const std::string& kind, const std::string& sort,
                 const std::vector<catalog::Title>& titles);
Json search_page(const std::string& base, const std::string& query,
                 const std::vector<catalog::Title>& found);

}  // namespace lanto::tv

// The kinds of title: written "movie", "tv" and "anime" in every catalog
// row, JSON answer and TV path. Only a movie has no seasons or episodes.
#pragma once

#include <optional>
#include <string_view>

#include "base/json_writer.hpp"

namespace lanto {

enum class TitleKind { movie, tv, anime };

// The kind a text names; nothing for any other text.
std::optional<TitleKind> parse_title_kind(std::string_view text);
std::string_view kind_text(TitleKind k);
// The Russian word a viewer reads: "фильм", "сериал", "аниме".
std::string_view kind_word(TitleKind k);

inline void write_json(JsonWriter& w, TitleKind k) {
  w.value(kind_text(k));
}

}  // namespace lanto

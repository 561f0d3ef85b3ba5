#include "base/title_kind.hpp"

namespace lanto {

std::optional<TitleKind> parse_title_kind(std::string_view text) {
  if (text == "movie") return TitleKind::movie;
  if (text == "tv") return TitleKind::tv;
  if (text == "anime") return TitleKind::anime;
  return std::nullopt;
}

std::string_view kind_text(TitleKind k) {
  switch (k) {
    case TitleKind::movie:
      return "movie";
    case TitleKind::tv:
      return "tv";
    case TitleKind::anime:
      return "anime";
  }
  return "";
}

std::string_view kind_word(TitleKind k) {
  switch (k) {
    case TitleKind::movie:
      return "фильм";
    case TitleKind::tv:
      return "сериал";
    case TitleKind::anime:
      return "аниме";
  }
  return "";
}

}  // namespace lanto

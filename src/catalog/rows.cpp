#include "catalog/rows.hpp"

#include <nlohmann/json.hpp>

namespace lanto::catalog {

std::vector<std::string> split_genres(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Title scan_title(const sql::Stmt& st) {
  Title t;
  t.id = st.text(0);
  // Rows come from decoded snapshots and deltas, which hold only the three kinds.
  t.kind = parse_title_kind(st.text(1)).value_or(TitleKind::movie);
  t.name = st.text(2);
  t.original = st.text(3);
  t.year = st.integer(4);
  t.poster = st.text(5);
  t.backdrop = st.text(6);
  t.rating = st.real(7);
  t.votes = st.integer(8);
  t.genres = split_genres(st.text(9));
  t.pop = st.real(10);
  return t;
}

std::vector<std::string> decode_ids(const std::string& text) {
  std::vector<std::string> ids;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return ids;
  for (const auto& v : j) {
    if (!v.is_string()) return {};
    ids.push_back(v.get<std::string>());
  }
  return ids;
}

}  // namespace lanto::catalog

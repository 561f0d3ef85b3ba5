#include "base/error_wire.hpp"

namespace lanto {

std::string_view wire_kind(Kind k) {
  switch (k) {
    case Kind::not_found:
      return "not_found";
    case Kind::invalid:
      return "bad_request";
    case Kind::forbidden:
      return "forbidden";
    case Kind::unavailable:
    case Kind::refused:
    case Kind::canceled:
      return "unavailable";
    case Kind::deadline:
      return "timeout";
    default:
      return "internal";
  }
}

Kind source_failure(const Error& e) {
  Kind k = e.first_kind();
  return k == Kind::not_found || k == Kind::invalid ? k : Kind::unavailable;
}

Kind kind_from_wire(std::string_view name) {
  for (Kind k :
       {Kind::not_found, Kind::invalid, Kind::forbidden, Kind::unavailable, Kind::deadline})
    if (wire_kind(k) == name) return k;
  return Kind::none;
}

}  // namespace lanto

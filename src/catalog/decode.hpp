// Decoding snapshots and deltas: gunzip, then one JSON value into the record.
// The built-in snapshot is decoded at every start, so this is simdjson's
// on-demand parser over the whole document.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "catalog/types.hpp"

namespace lanto::catalog {

Outcome decode_json(std::string_view json, Snapshot& out);
Outcome decode_json(std::string_view json, Delta& out);

// Gunzip and JSON-decode a byte block into the target.
template <typename T>
Outcome decode_gz(std::string_view gz, T& out);

}  // namespace lanto::catalog

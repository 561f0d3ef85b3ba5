#include "catalog/decode.hpp"

#include <simdjson.h>

#include "base/gzip.hpp"

namespace lanto::catalog {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
constexpr error_code kOk = simdjson::SUCCESS;

// Every reader below leaves the target unchanged for a JSON null, as a
// missing key would.
bool is_null(od::value& v) {
  od::json_type t;
  return v.type().get(t) == kOk && t == od::json_type::null;
}

error_code read(od::value v, std::string& out) {
  if (is_null(v)) return kOk;
  std::string_view s;
  if (auto e = v.get_string().get(s)) return e;
  out.assign(s);
  return kOk;
}

// A kind other than the three is refused: every screen sorts titles by it.
error_code read(od::value v, TitleKind& out) {
  std::string_view s;
  if (auto e = v.get_string().get(s)) return e;
  auto k = parse_title_kind(s);
  if (!k) return simdjson::INCORRECT_TYPE;
  out = *k;
  return kOk;
}

error_code read(od::value v, int64_t& out) {
  if (is_null(v)) return kOk;
  return v.get_int64().get(out);
}

error_code read(od::value v, double& out) {
  if (is_null(v)) return kOk;
  return v.get_double().get(out);
}

// Calls field(key, value) for each member of an object; unknown keys are the
// callee's to skip (on-demand skips whatever it does not read).
template <typename F>
error_code each_field(od::value v, F&& field) {
  od::object obj;
  if (auto e = v.get_object().get(obj)) return e;
  for (auto f : obj) {
    std::string_view key;
    if (auto e = f.unescaped_key().get(key)) return e;
    od::value fv;
    if (auto e = f.value().get(fv)) return e;
    if (auto e = field(key, fv)) return e;
  }
  return kOk;
}

error_code read(od::value v, Title& t);
error_code read(od::value v, Shelf& s);

// A JSON array of strings, titles or shelves.
template <typename T>
error_code read(od::value v, std::vector<T>& out) {
  if (is_null(v)) return kOk;
  od::array arr;
  if (auto e = v.get_array().get(arr)) return e;
  out.clear();
  for (auto item : arr) {
    od::value iv;
    if (auto e = item.get(iv)) return e;
    T rec;
    if (auto e = read(iv, rec)) return e;
    out.push_back(std::move(rec));
  }
  return kOk;
}

error_code read(od::value v, Title& t) {
  return each_field(v, [&](std::string_view k, od::value fv) -> error_code {
    if (k == "id") return read(fv, t.id);
    if (k == "k") return read(fv, t.kind);
    if (k == "t") return read(fv, t.name);
    if (k == "o") return read(fv, t.original);
    if (k == "y") return read(fv, t.year);
    if (k == "p") return read(fv, t.poster);
    if (k == "b") return read(fv, t.backdrop);
    if (k == "r") return read(fv, t.rating);
    if (k == "v") return read(fv, t.votes);
    if (k == "g") return read(fv, t.genres);
    if (k == "pop") return read(fv, t.pop);
    if (k == "d") return read(fv, t.overview);
    return kOk;
  });
}

error_code read(od::value v, Shelf& s) {
  return each_field(v, [&](std::string_view k, od::value fv) -> error_code {
    if (k == "id") return read(fv, s.id);
    if (k == "name") return read(fv, s.name);
    if (k == "ids") return read(fv, s.ids);
    return kOk;
  });
}

error_code read(od::value v, Snapshot& s) {
  return each_field(v, [&](std::string_view k, od::value fv) -> error_code {
    if (k == "version") return read(fv, s.version);
    if (k == "titles") return read(fv, s.titles);
    if (k == "shelves") return read(fv, s.shelves);
    return kOk;
  });
}

error_code read(od::value v, Delta& d) {
  return each_field(v, [&](std::string_view k, od::value fv) -> error_code {
    if (k == "base") return read(fv, d.base);
    if (k == "version") return read(fv, d.version);
    if (k == "upsert") return read(fv, d.upsert);
    if (k == "remove") return read(fv, d.remove);
    if (k == "shelves") return read(fv, d.shelves);
    return kOk;
  });
}

template <typename T>
Outcome decode_document(std::string_view json, T& out) {
  od::parser parser;  // its buffers are as large as the document: freed after
  simdjson::padded_string padded(json);
  od::document doc;
  error_code e = parser.iterate(padded).get(doc);
  od::value root;
  if (!e) e = doc.get_value().get(root);
  if (!e) e = read(root, out);
  if (e) return fail(std::string("json: ") + simdjson::error_message(e));
  return {};
}

}  // namespace

Outcome decode_json(std::string_view json, Snapshot& out) {
  return decode_document(json, out);
}
Outcome decode_json(std::string_view json, Delta& out) {
  return decode_document(json, out);
}

template <typename T>
Outcome decode_gz(std::string_view gz, T& out) {
  auto json = gzip::decompress(gz);
  if (!json) return fail(json.error());
  return decode_json(*json, out);
}

template Outcome decode_gz(std::string_view, Snapshot&);
template Outcome decode_gz(std::string_view, Delta&);

}  // namespace lanto::catalog

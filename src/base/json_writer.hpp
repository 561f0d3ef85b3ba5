// A streaming JSON writer with the service's conventions: fields in the order
// they are written, "<", ">" and "&" escaped as \u003c, \u003e, \u0026, invalid
// UTF-8 replaced by U+FFFD, numbers in their shortest exact form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lanto {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(double d);
  JsonWriter& value(float d) { return value(static_cast<double>(d)); }
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) JsonWriter& value(I i) {
    if constexpr (std::is_signed_v<I>)
      return integer(static_cast<int64_t>(i));
    else
      return unsigned_integer(static_cast<uint64_t>(i));
  }
  JsonWriter& null();
  // Inserts already-encoded JSON text as one value.
  JsonWriter& raw(std::string_view json);

  // Any record with a write_json(JsonWriter&, const T&) overload.
  template <typename T>
  requires requires(JsonWriter& w, const T& t) { write_json(w, t); }
  JsonWriter& value(const T& t) {
    write_json(*this, t);  // writes exactly one value through this writer
    return *this;
  }
  template <typename T>
  JsonWriter& value(const std::vector<T>& list) {
    begin_array();
    for (const auto& v : list) value(v);
    return end_array();
  }
  // An absent optional writes null.
  template <typename T>
  JsonWriter& value(const std::optional<T>& o) {
    if (!o) return null();
    return value(*o);
  }

  template <typename T>
  JsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  JsonWriter& integer(int64_t i);
  JsonWriter& unsigned_integer(uint64_t i);
  void before_value();
  void comma();

  std::string out_;
  // One flag per open container: whether it already holds an element.
  std::vector<bool> has_elem_;
  bool after_key_ = false;
};

// Appends s as a quoted JSON string: quote, backslash, line feed, carriage
// return and tab as two-character escapes; other control characters, "<",
// ">", "&" and U+2028/U+2029 as \u escapes (safe inside HTML and script);
// invalid UTF-8 bytes as \ufffd.
void append_json_string(std::string& out, std::string_view s);
// A double in its shortest form that reads back to the same value: plain
// decimals for magnitudes from 1e-6 up to 1e21, else an exponent written
// without a leading zero ("1e-7", "1e+21"); NaN and infinities, which JSON
// cannot write, as null.
std::string json_number(double d);

// The JSON text of a value followed by a line feed, as every JSON answer is written.
template <typename T>
std::string to_json_line(const T& v) {
  JsonWriter w;
  w.value(v);
  std::string s = w.take();
  s += '\n';
  return s;
}

}  // namespace lanto

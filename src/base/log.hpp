// Structured logging: a message plus key=value pairs, one line per record,
// written to standard error (or to a sink that tests install).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lanto::log {

enum class Level { info, warning, error };

struct Field {
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  Field(std::string_view k, const Error& e) : key(k), value(e.text()) {}
  Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  template <typename N>
  requires std::is_arithmetic_v<N> Field(std::string_view k, N v)
      : key(k), value(std::to_string(v)) {}

  std::string key;
  std::string value;
};

using Fields = std::initializer_list<Field>;

void write(Level level, std::string_view msg, Fields fields);
inline void info(std::string_view msg, Fields f = {}) {
  write(Level::info, msg, f);
}
inline void warn(std::string_view msg, Fields f = {}) {
  write(Level::warning, msg, f);
}
inline void error(std::string_view msg, Fields f = {}) {
  write(Level::error, msg, f);
}

// Formats one record without the time stamp: level=INFO msg=starting k=v
std::string format(Level level, std::string_view msg, Fields fields);

// Makes the file at path the output from now on: opened for appending and
// created (0644) when missing, its folder not; emptied first when it is over
// `limit` bytes. On an error the output stays where it was.
Outcome log_to_file(const std::string& path, int64_t limit);
// Back to standard error, closing the file.
void log_to_stderr();

// Replaces the output (nullptr restores standard error). For tests.
using Sink = std::function<void(Level, const std::string& line)>;
void set_sink(Sink sink);

}  // namespace lanto::log

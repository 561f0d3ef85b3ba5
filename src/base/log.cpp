#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace lanto::log {

namespace {

std::mutex mu;
Sink sink;
FILE* file_out = nullptr;  // log_to_file's file; standard error when null

bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7f) return true;
  }
  return false;
}

void append_value(std::string& out, std::string_view v) {
  if (!needs_quotes(v)) {
    out += v;
    return;
  }
  out += '"';
  for (unsigned char c : v) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

const char* level_name(Level l) {
  switch (l) {
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace

std::string format(Level level, std::string_view msg, Fields fields) {
  std::string out = "level=";
  out += level_name(level);
  out += " msg=";
  append_value(out, msg);
  for (const Field& f : fields) {
    out += ' ';
    out += f.key;
    out += '=';
    append_value(out, f.value);
  }
  return out;
}

void write(Level level, std::string_view msg, Fields fields) {
  std::string line = format(level, msg, fields);
  std::lock_guard g(mu);
  if (sink) {
    sink(level, line);
    return;
  }
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::string stamped = fmt::format("time={:%Y-%m-%dT%H:%M:%S}.{:03d}Z {}\n",
                                    fmt::gmtime(std::chrono::system_clock::to_time_t(now)),
                                    static_cast<int>(ms.count()), line);
  std::fwrite(stamped.data(), 1, stamped.size(), file_out ? file_out : stderr);
  if (file_out) std::fflush(file_out);
}

Outcome log_to_file(const std::string& path, int64_t limit) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("opening " + path + ": " + std::strerror(errno), Kind::io);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > limit && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail("emptying " + path + ": " + std::strerror(err), Kind::io);
  }
  FILE* f = ::fdopen(fd, "a");
  if (!f) {
    ::close(fd);
    return fail("opening " + path, Kind::io);
  }
  std::lock_guard g(mu);
  if (file_out) std::fclose(file_out);
  file_out = f;
  return {};
}

void log_to_stderr() {
  std::lock_guard g(mu);
  if (file_out) std::fclose(file_out);
  file_out = nullptr;
}

void set_sink(Sink s) {
  std::lock_guard g(mu);
  sink = std::move(s);
}

}  // namespace lanto::log

// config.toml. Properties: a file that reads is written back (format) in a
// form that reads to the same record; a file that does not read fails with
// an error that names the file.
#include <cstdint>
#include <string>

#include "check.hpp"
#include "config/config.hpp"

using namespace lanto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  config::Config c = config::defaults();
  auto read = config::parse_over(text, "/home/u/.config/lanto/config.toml", c);
  if (!read) {
    LANTO_FUZZ_CHECK(read.error().text().starts_with("/home/u/.config/lanto/config.toml"));
    return 0;
  }
  std::string written = config::format(c);
  config::Config again = config::defaults();
  auto reread = config::parse_over(written, "written", again);
  if (!reread) std::fprintf(stderr, "%s\n%s\n", written.c_str(), reread.error().text().c_str());
  LANTO_FUZZ_CHECK(reread);
  LANTO_FUZZ_CHECK(again == c);
  return 0;
}

#include "base/logo.hpp"

extern "C" const char lanto_logo_png_begin[];
extern "C" const char lanto_logo_png_end[];

namespace lanto {

std::string_view logo_png() {
  return {lanto_logo_png_begin, static_cast<size_t>(lanto_logo_png_end - lanto_logo_png_begin)};
}

}  // namespace lanto

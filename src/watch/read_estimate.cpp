#include "watch/read_estimate.hpp"

#include <algorithm>

namespace lanto::watch {

ReadEstimate::ReadEstimate(int64_t size, int64_t start) : size_(size), start_(start) {}

int64_t ReadEstimate::probe_bytes(int64_t size) {
  constexpr int64_t kMost = 4LL << 20, kLeast = 256LL << 10;
  return std::min(kMost, std::max(kLeast, size / 20));
}

std::optional<double> ReadEstimate::fraction() const {
  if (size_ <= 0 || read_ <= probe_bytes(size_)) return std::nullopt;
  return std::clamp(static_cast<double>(start_ + read_) / static_cast<double>(size_), 0.0, 1.0);
}

}  // namespace lanto::watch

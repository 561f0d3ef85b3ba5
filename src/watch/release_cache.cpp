#include "watch/release_cache.hpp"

namespace lanto::watch {

namespace {
constexpr auto kWithFailures = std::chrono::seconds(180);
constexpr auto kClean = std::chrono::seconds(1800);
}  // namespace

std::shared_ptr<const trackers::SearchResult> ReleaseCache::get(const std::string& title_id) {
  std::lock_guard g(mu_);
  auto it = entries_.find(title_id);
  if (it == entries_.end()) return nullptr;
  auto age = now_() - it->second.at;
  if (age < kWithFailures || (it->second.result->failed.empty() && age < kClean))
    return it->second.result;
  return nullptr;
}

void ReleaseCache::put(const std::string& title_id,
                       std::shared_ptr<const trackers::SearchResult> r) {
  if (r->releases.empty() && !r->failed.empty()) return;  // search again next time
  std::lock_guard g(mu_);
  auto now = now_();
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.at >= kClean; });
  entries_[title_id] = {std::move(r), now};
}

size_t ReleaseCache::size() {
  std::lock_guard g(mu_);
  return entries_.size();
}

void ReleaseCache::clear() {
  std::lock_guard g(mu_);
  entries_.clear();
}

}  // namespace lanto::watch

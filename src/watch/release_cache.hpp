// A title's gathered releases, reused for a few minutes so that the option,
// file-list and TV requests for one title share one tracker search.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "trackers/client.hpp"

namespace lanto::watch {

class ReleaseCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  explicit ReleaseCache(Now now = nullptr) : now_(now ? std::move(now) : Now(Clock::now)) {}

  // The entry when it is under 180 s old, or under 1800 s without failures.
  std::shared_ptr<const trackers::SearchResult> get(const std::string& title_id);
  // Stores a result that found something or had no failures. Entries past
  // every reuse age are dropped on the way, so the map holds only titles
  // searched within the last 30 minutes.
  void put(const std::string& title_id, std::shared_ptr<const trackers::SearchResult> r);
  size_t size();
  void clear();

 private:
  struct Entry {
    std::shared_ptr<const trackers::SearchResult> result;
    Clock::time_point at;
  };
  Now now_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

}  // namespace lanto::watch

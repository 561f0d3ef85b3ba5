// Gathering a catalog title's releases from the trackers under its names.
#include <algorithm>
#include <set>
#include <thread>

#include "server/releases.hpp"
#include "server/server.hpp"

namespace lanto {

trackers::SearchResult Server::gather(const Context& ctx, const catalog::Title& t) {
  std::mutex mu;
  std::set<std::string> failed;
  std::set<std::string> seen;  // Source values already taken
  trackers::SearchResult out;
  {
    std::vector<std::jthread> tasks;
    for (const auto& q : name_queries(t)) {
      tasks.emplace_back([&, q] {
        auto found = trackers_->Search(ctx, cfg_.trackers.Rutor, cfg_.trackers.NNM, q, t.Kind);
        std::lock_guard g(mu);
        failed.insert(found.failed.begin(), found.failed.end());
        for (auto& r : found.releases) {
          if (!relevant(t, r) || !seen.insert(r.Source.Value).second) continue;
          out.releases.push_back(std::move(r));
        }
      });
    }
  }
  std::stable_sort(out.releases.begin(), out.releases.end(),
                   [](const auto& a, const auto& b) { return a.Seeders > b.Seeders; });
  out.failed.assign(failed.begin(), failed.end());
  return out;
}

std::shared_ptr<const trackers::SearchResult> Server::releasesFor(const Context& ctx, const catalog::Title& t) {
  if (auto cached = rel_cache_.get(t.ID)) return cached;
  auto found = std::make_shared<const trackers::SearchResult>(gather(ctx, t));
  rel_cache_.put(t.ID, found);
  return found;
}

}  // namespace lanto

// Gathering a catalog title's releases from the trackers under its names.
#include "watch/service.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include "watch/releases.hpp"

namespace lanto::watch {

Service::Service(const config::Trackers& sites, trackers::Client& trackers, engine::Engine& engine,
                 state::Store& state, ReleaseCache::Now clock)
    : sites_(sites),
      trackers_(trackers),
      engine_(engine),
      state_(state),
      rel_cache_(std::move(clock)) {}

Service::~Service() {
  background_.cancel();
  tasks_.wait();
}

trackers::SearchResult Service::gather(const Context& ctx, const catalog::Title& t) {
  std::mutex mu;
  std::set<std::string> failed;
  std::set<std::string> seen;  // Source values already taken
  trackers::SearchResult out;
  {
    std::vector<std::jthread> tasks;
    for (const auto& q : name_queries(t)) {
      tasks.emplace_back([&, q] {
        auto found = trackers_.search(ctx, sites_.rutor, sites_.nnm, q, t.kind);
        std::lock_guard g(mu);
        failed.insert(found.failed.begin(), found.failed.end());
        for (auto& r : found.releases) {
          if (!relevant(t, r) || !seen.insert(r.source.value).second) continue;
          out.releases.push_back(std::move(r));
        }
      });
    }
  }
  std::stable_sort(out.releases.begin(), out.releases.end(),
                   [](const auto& a, const auto& b) { return a.seeders > b.seeders; });
  out.failed.assign(failed.begin(), failed.end());
  return out;
}

std::shared_ptr<const trackers::SearchResult> Service::releases_for(const Context& ctx,
                                                                    const catalog::Title& t) {
  if (auto cached = rel_cache_.get(t.id)) return cached;
  auto found = std::make_shared<const trackers::SearchResult>(gather(ctx, t));
  rel_cache_.put(t.id, found);
  return found;
}

Options Service::compute_options(const Context& ctx, const ChoiceQuery& q,
                                 const catalog::Title& t) {
  auto found = releases_for(ctx, t);
  state::Prefs prefs = state_.get_prefs(ctx, t.id);
  return options_from(t.kind, *found, choice_from(prefs, q), state_.get_progress(ctx, t.id),
                      prefs.release);
}

}  // namespace lanto::watch

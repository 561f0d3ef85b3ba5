// Opening a title's chosen release in the background and listing its files.
#include <algorithm>
#include <deque>

#include "watch/service.hpp"

namespace lanto::watch {

namespace {
constexpr auto kJobReuse = std::chrono::seconds(1800);
constexpr auto kStagger = std::chrono::seconds(4);
constexpr auto kOpenLimit = std::chrono::seconds(120);
}  // namespace

Result<std::pair<trackers::Release, engine::TorrentInfo>> Service::open_first(
    const Context& parent, const std::vector<trackers::Release>& releases) {
  struct Race {
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<std::pair<trackers::Release, Result<engine::TorrentInfo>>>
        results;  // room for every attempt
  };
  auto race = std::make_shared<Race>();
  Context ctx = parent.with_timeout(kOpenLimit);
  for (size_t j = 0; j < releases.size(); ++j) {
    tasks_.spawn([this, race, ctx, j, rel = releases[j]] {
      auto report = [&](Result<engine::TorrentInfo> r) {
        std::lock_guard g(race->mu);
        race->results.emplace_back(rel, std::move(r));
        race->cv.notify_all();
      };
      if (j > 0 && !ctx.sleep_for(kStagger * static_cast<int>(j))) return report(fail(*ctx.err()));
      auto magnet = trackers_.magnet(ctx, rel.source);
      if (!magnet) return report(fail(magnet.error()));
      report(engine_.open(ctx, *magnet));
    });
  }
  std::optional<Error> first_err;
  std::unique_lock lk(race->mu);
  for (size_t taken = 0; taken < releases.size(); ++taken) {
    race->cv.wait(
        lk, [&] { return !race->results.empty(); });  // every attempt reports, its token bounds it
    auto [rel, info] = std::move(race->results.front());
    race->results.pop_front();
    if (info) {
      ctx.cancel();  // stops the other attempts
      return std::pair{std::move(rel), std::move(*info)};
    }
    if (!first_err) first_err = info.error();
  }
  ctx.cancel();
  return fail(first_err.value_or(Error("no release to open")));
}

Result<Files> Service::compute_files(const Context& ctx, const ChoiceQuery& q,
                                     const catalog::Title& t) {
  Options o = compute_options(ctx, q, t);
  if (!o.found) {
    if (o.failed.empty()) return fail("no release found");
    std::string names;
    for (const auto& f : o.failed) names += (names.empty() ? "" : ", ") + f;
    return fail("trackers unavailable: " + names);
  }
  if (!q.skip.empty()) {
    // The releases that did not answer were opened by this title's jobs:
    // their sources name them among the ranked ones.
    std::vector<std::string> dead;
    for (const std::string& hash : q.skip)
      if (std::string src = source_of(t.id, hash); !src.empty()) dead.push_back(src);
    std::erase_if(o.ranked, [&](const trackers::Release& r) {
      return std::find(dead.begin(), dead.end(), r.source.value) != dead.end();
    });
    if (o.ranked.empty()) return fail("no other release answers", Kind::unavailable);
  }
  std::vector<trackers::Release> top(
      o.ranked.begin(),
      o.ranked.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(3, o.ranked.size())));
  auto opened = open_first(ctx, top);
  if (!opened) return fail(opened.error());
  auto files = files_of(opened->second, t.kind, t.name, o.selected.season);
  if (!files) return files;
  files->chosen = release_choice(opened->first, o.selected);
  files->source = opened->first.source.value;
  return files;
}

Result<std::optional<Files>> Service::files_soon(const Context& ctx, const ChoiceQuery& q,
                                                 std::chrono::milliseconds wait,
                                                 const catalog::Title& t) {
  Choice choice = choice_from(state_.get_prefs(ctx, t.id), q);
  std::string key = job_key(t.id, choice);
  for (const std::string& hash : q.skip) key += "|skip:" + hash;
  std::shared_ptr<FilesJob> job;
  {
    std::lock_guard g(jobs_mu_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(jobs_, [&](const auto& kv) {
      std::lock_guard jg(kv.second->mu);
      return kv.second->done && now - kv.second->at > kJobReuse;
    });
    if (auto it = jobs_.find(key); it != jobs_.end()) {
      std::lock_guard jg(it->second->mu);
      if (!it->second->done || it->second->result) job = it->second;
    }
    if (!job) {
      job = std::make_shared<FilesJob>();
      jobs_[key] = job;
      // The job outlives the request: it runs under the server's own context.
      tasks_.spawn([this, job, q, t] {
        auto r = compute_files(background_, q, t);
        std::lock_guard jg(job->mu);
        job->result = std::move(r);
        job->at = std::chrono::steady_clock::now();
        job->done = true;
        job->cv.notify_all();
      });
    }
  }
  std::unique_lock lk(job->mu);
  if (ctx.wait_until(job->cv, lk, std::chrono::steady_clock::now() + wait,
                     [&] { return job->done; })) {
    if (!job->result) return fail(job->result.error());
    return std::optional<Files>(*job->result);
  }
  if (auto e = ctx.err()) return fail(*e);
  return std::optional<Files>();
}

void Service::each_listed(const std::string& title_id,
                          const std::function<void(const FilesJob& job)>& fn) {
  std::lock_guard g(jobs_mu_);
  const std::string prefix = title_id + "|";
  for (auto it = jobs_.lower_bound(prefix); it != jobs_.end() && it->first.starts_with(prefix);
       ++it) {
    std::lock_guard jg(it->second->mu);
    if (it->second->done && it->second->result) fn(*it->second);
  }
}

std::optional<Files> Service::known_files(const std::string& title_id) {
  std::optional<Files> last;
  std::chrono::steady_clock::time_point at{};
  each_listed(title_id, [&](const FilesJob& job) {
    if (last && job.at < at) return;
    last = *job.result;
    at = job.at;
  });
  return last;
}

std::string Service::source_of(const std::string& title_id, const std::string& hash) {
  std::string source;
  each_listed(title_id, [&](const FilesJob& job) {
    if (job.result->hash.hex() == hash) source = job.result->source;
  });
  return source;
}

}  // namespace lanto::watch

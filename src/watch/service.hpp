// Which release plays: a title's releases gathered from the trackers and
// cached, the choices they offer, and the background jobs that open the
// chosen release and list its files. Takes plain values; knows no HTTP.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/task_group.hpp"
#include "catalog/types.hpp"
#include "config/config.hpp"
#include "engine/engine.hpp"
#include "state/store.hpp"
#include "trackers/client.hpp"
#include "watch/files.hpp"
#include "watch/options.hpp"
#include "watch/release_cache.hpp"

namespace lanto::watch {

class Service {
 public:
  // The parts are the server's and outlive the service.
  Service(const config::Trackers& sites, trackers::Client& trackers, engine::Engine& engine,
          state::Store& state, ReleaseCache::Now clock = nullptr);
  Service(const Service&) = delete;
  // Ends the background jobs and waits for them.
  ~Service();

  // A title's releases under its names, relevant ones only, by seeders.
  trackers::SearchResult gather(const Context& ctx, const catalog::Title& t);
  // The same, reused from the cache while fresh.
  std::shared_ptr<const trackers::SearchResult> releases_for(const Context& ctx,
                                                             const catalog::Title& t);
  // The choices offered for a title and the release the selected one leads to.
  Options compute_options(const Context& ctx, const ChoiceQuery& q, const catalog::Title& t);
  // Starts or joins the background job that opens the chosen release, and
  // waits at most `wait`: the files, nothing yet (still running), or the error.
  Result<std::optional<Files>> files_soon(const Context& ctx, const ChoiceQuery& q,
                                          std::chrono::milliseconds wait, const catalog::Title& t);
  // The job's work: options, the race of up to three releases, the file list.
  Result<Files> compute_files(const Context& ctx, const ChoiceQuery& q, const catalog::Title& t);
  // Opens the releases in a staggered race (4 s apart); the first whose
  // metadata arrives wins and the others are stopped.
  Result<std::pair<trackers::Release, engine::TorrentInfo>> open_first(
      const Context& ctx, const std::vector<trackers::Release>& releases);

  // The files of the title's release opened last, when a job has them.
  std::optional<Files> known_files(const std::string& title_id);
  // The source of the title's opened release with this hash; empty when no
  // job opened it.
  std::string source_of(const std::string& title_id, const std::string& hash);

  ReleaseCache& release_cache() { return rel_cache_; }
  size_t files_jobs() {
    std::lock_guard g(jobs_mu_);
    return jobs_.size();
  }

 private:
  // Calls fn for each of the title's jobs that listed its files, under
  // the jobs' lock and the job's own.
  void each_listed(const std::string& title_id, const std::function<void(const FilesJob& job)>& fn);

  config::Trackers sites_;
  trackers::Client& trackers_;
  engine::Engine& engine_;
  state::Store& state_;
  ReleaseCache rel_cache_;
  // Ends with the service; the file jobs run under it and outlive requests.
  Context background_ = Context::background().with_cancel();
  std::mutex jobs_mu_;  // jobs_; never held during a search, an open or a wait
  std::map<std::string, std::shared_ptr<FilesJob>> jobs_;
  // File jobs and their opening attempts; waited for before the members go.
  TaskGroup tasks_;
};

}  // namespace lanto::watch

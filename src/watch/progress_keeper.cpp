#include "watch/progress_keeper.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "watch/read_estimate.hpp"

namespace lanto::watch {

Outcome ProgressKeeper::save(const Context& ctx, state::Progress p) {
  if (p.duration > 0) p.fraction = std::clamp(p.position / p.duration, 0.0, 1.0);
  if (p.finished) p.fraction = 1;
  auto saved = store_.set_progress(ctx, p);
  if (!saved) {
    log::warn("progress not saved",
              {{"title", p.title_id}, {"file", p.file}, {"err", saved.error()}});
    return saved;
  }
  // The release this file came from stays the title's pick.
  if (auto source = source_of_ ? source_of_(p.title_id, p.hash) : std::string(); !source.empty()) {
    if (auto kept = store_.set_release(ctx, p.title_id, source); !kept)
      log::warn("release not kept", {{"title", p.title_id}, {"err", kept.error()}});
  }
  return {};
}

Outcome ProgressKeeper::from_player(const Context& ctx, state::Progress p) {
  {
    std::lock_guard g(mu_);
    auto now = Clock::now();
    std::erase_if(followed_, [&](const auto& kv) { return now - kv.second > kFollowedFor; });
    followed_[{p.hash, p.file}] = now;
  }
  return save(ctx, std::move(p));
}

Outcome ProgressKeeper::pressed(const Context& ctx, state::Progress p) {
  return save(ctx, std::move(p));
}

bool ProgressKeeper::followed(const std::string& hash, int file) {
  std::lock_guard g(mu_);
  auto it = followed_.find({hash, file});
  return it != followed_.end() && Clock::now() - it->second <= kFollowedFor;
}

Outcome ProgressKeeper::from_reads(const Context& ctx, const std::string& hash, int file,
                                   double fraction, const std::function<double()>& length) {
  if (followed(hash, file)) return {};
  auto row = store_.for_file(ctx, hash, file);
  if (!row) return {};
  if (row->duration <= 0 && length) row->duration = length();
  row->finished = fraction >= kFinishedAt;
  row->position = row->duration > 0 ? fraction * row->duration : 0;
  row->fraction = fraction;
  return save(ctx, std::move(*row));
}

}  // namespace lanto::watch

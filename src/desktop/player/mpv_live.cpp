#include "desktop/player/mpv_live.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "desktop/player/mpv_ipc.hpp"
#include "desktop/player/players.hpp"

namespace lanto::desktop {

namespace {

// mpv has run for a while when this is asked: its socket is there or never.
constexpr auto kConnectLimit = std::chrono::seconds(1);
constexpr auto kWake = std::chrono::milliseconds(500);

// The entries after the first, got ready in the background.
class Preparer {
 public:
  Preparer(const std::string& base, const PlayTarget& target) : client_(base), target_(target) {}
  ~Preparer() { threads_.clear(); }  // joins

  void prepare(int i) {
    std::lock_guard g(mu_);
    threads_[i] = std::jthread([this, i] {
      const NextEntry& e = target_.then[static_cast<size_t>(i - 1)];
      if (auto started = client_.preload(target_.hash, e.file); !started)
        log::warn("next episode not preloaded", {{"file", e.file}, {"err", started.error()}});
      auto tracks = client_.tracks(target_.hash, e.file);
      std::lock_guard g(mu_);
      tracks_[i] = tracks ? *tracks : std::vector<Track>{};
    });
  }

  // The voice's track of entry i: waits for its preparation, else reads it.
  int aid_for(int i) {
    std::jthread pending;
    {
      std::lock_guard g(mu_);
      if (auto it = threads_.find(i); it != threads_.end()) pending = std::move(it->second);
    }
    if (pending.joinable()) pending.join();
    std::lock_guard g(mu_);
    if (!tracks_.contains(i)) {
      const NextEntry& e = target_.then[static_cast<size_t>(i - 1)];
      tracks_[i] = client_.tracks(target_.hash, e.file).value_or(std::vector<Track>{});
    }
    return track_for(tracks_[i], target_.voice);
  }

 private:
  ApiClient client_;
  const PlayTarget& target_;
  std::mutex mu_;  // threads_, tracks_
  std::map<int, std::vector<Track>> tracks_;
  std::map<int, std::jthread> threads_;
};

}  // namespace

LiveResult follow_mpv(const std::string& socket_path, const std::string& base,
                      const PlayTarget& target) {
  auto ipc = MpvIpc::connect(socket_path, kConnectLimit);
  if (!ipc) {
    log::warn("mpv not followed", {{"err", ipc.error()}});
    return {};
  }
  ApiClient saver(base);
  Preparer preparer(base, target);
  MpvFollow::Effects fx;
  fx.save = [&](const Progress& p) {
    if (auto saved = saver.save_progress(p); !saved)
      log::warn("progress not saved",
                {{"title", p.title_id}, {"file", p.file}, {"err", saved.error()}});
  };
  fx.prepare = [&](int i) { preparer.prepare(i); };
  fx.aid_for = [&](int i) { return preparer.aid_for(i); };
  fx.command = [&](const nlohmann::json& args) { return (*ipc)->command(args); };
  MpvFollow follow(target, fx);
  follow.start(MpvFollow::Clock::now());
  for (;;) {
    auto got = (*ipc)->next(kWake);
    if (!got) break;  // mpv is gone
    std::optional<nlohmann::json> message = std::move(*got);
    if (message) follow.on(*message, MpvFollow::Clock::now());
    follow.tick(MpvFollow::Clock::now());
  }
  follow.ended();
  return {true, follow.entry(), follow.aid()};
}

}  // namespace lanto::desktop

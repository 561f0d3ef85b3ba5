#include "desktop/player/session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "desktop/player/mpv_ipc.hpp"
#include "desktop/player/mpv_live.hpp"
#include "desktop/player/poll.hpp"
#include "desktop/process/child.hpp"
#include "desktop/text/title_texts.hpp"
#include "media/duration.hpp"

namespace lanto::desktop {

namespace {

// Matroska files name their length near the start; this much of the head
// (already preloaded, so it comes from memory) is read for it.
constexpr int64_t kLengthHead = 256 << 10;

// The file's length for the continue shelf's bar; 0 when the head does not
// tell it (not Matroska, or the service did not answer).
double file_length(ApiClient& client, const PlayTarget& target) {
  auto head = client.stream_head(target.hash, target.file, kLengthHead);
  return head ? media::duration_seconds(*head).value_or(0) : 0;
}

class Session {
 public:
  Session(const Context& ctx, ApiClient& client, const PlayerSetup& setup, PlayTarget target,
          const PlayReport& report)
      : ctx_(ctx), client_(client), setup_(setup), target_(std::move(target)), report_(report) {}

  PlayState run() {
    if (auto failed = preload()) return *failed;
    std::vector<Track> tracks = read_tracks();
    if (ctx_.done()) return give_up();
    return play(tracks);
  }

 private:
  void enter(PlayStep step) {
    state_.step = step;
    if (report_) report_(state_);
  }
  PlayState end(PlayEnd how, std::optional<Error> why = std::nullopt) {
    state_.end = how;
    state_.error = std::move(why);
    enter(PlayStep::ended);
    return state_;
  }
  PlayState give_up() {
    client_.cancel_preload(target_.hash, target_.file);
    return end(PlayEnd::cancelled);
  }

  // The head and tail in the service's memory; an end when they are not. A
  // release that stops answering is replaced by the next of its choice.
  std::optional<PlayState> preload() {
    enter(PlayStep::searching);
    auto status = client_.preload(target_.hash, target_.file);
    for (int asked = 0; status && !status->ready && status->error.empty(); ++asked) {
      state_.preload = *status;
      if (status->stalled && can_switch()) {
        if (auto failed = switch_release()) return failed;
        asked = -1;
        status = client_.preload(target_.hash, target_.file);
        continue;
      }
      enter(status->done > 0 ? PlayStep::loading : PlayStep::searching);
      if (!ctx_.sleep_for(preload_poll_wait(asked))) break;
      status = client_.preload_status(target_.hash, target_.file);
    }
    if (ctx_.done()) return give_up();
    if (!status) return end(PlayEnd::preload_failed, status.error());
    if (!status->error.empty())
      return end(PlayEnd::preload_failed, Error(status->error, status->kind));
    state_.preload = *status;
    return std::nullopt;
  }

  // Only a title's own files have a choice to find another release by.
  bool can_switch() const {
    return target_.choice && !target_.title.id.empty() && state_.switched < kMostSwitches;
  }

  // Gives the silent release up and takes the same file (film, episode or
  // extra) from the next release of the same choice; an end when there is
  // none or it lacks the file.
  std::optional<PlayState> switch_release() {
    client_.cancel_preload(target_.hash, target_.file);
    skipped_.push_back(target_.hash);
    ++state_.switched;
    state_.preload = {};
    enter(PlayStep::switching);
    log::info("release does not answer", {{"hash", target_.hash.hex()}});
    auto files = client_.files(target_.title.id, target_.choice.value_or(Choice{}), skipped_);
    if (ctx_.done()) return give_up();
    if (!files) return end(PlayEnd::preload_failed, files.error());
    std::optional<File> same = same_file(*files);
    if (!same) return end(PlayEnd::preload_failed, Error("no other release answers"));
    PlayTarget next = watch_target(target_.title, *files, *same);
    next.voice = target_.voice;
    target_ = std::move(next);
    log::info("release switched", {{"hash", target_.hash.hex()}, {"file", target_.file}});
    return std::nullopt;
  }

  // The file of another release that is what the target plays.
  std::optional<File> same_file(const Files& files) const {
    if (!target_.extra.empty()) {
      for (const File& f : files.extras)
        if (f.label == target_.extra) return f;
      return std::nullopt;
    }
    if (target_.episode <= 0) return files.movie;
    for (const File& f : files.episodes)
      if (f.episode == target_.episode && (f.season == target_.season || target_.season <= 0))
        return f;
    return std::nullopt;
  }

  // The audio tracks, and with them the length: the service lists tracks of
  // Matroska files only, and others have no length in their head to read.
  std::vector<Track> read_tracks() {
    enter(PlayStep::opening);
    auto tracks = client_.tracks(target_.hash, target_.file).value_or(std::vector<Track>{});
    if (!tracks.empty() && !ctx_.done()) target_.duration = file_length(client_, target_);
    return tracks;
  }

  PlayState play(const std::vector<Track>& tracks) {
    auto player = find_player(setup_.candidates, setup_.search_path);
    if (!player) return end(PlayEnd::no_player, player.error());
    state_.player = player->name;
    std::string url = stream_url(client_.base(), target_.hash, target_.file);
    std::vector<PlayEntry> entries = playlist(tracks);
    std::string socket;
    std::vector<std::string> args;
    if (player->kind == PlayerKind::mpv) {
      (void)paths::make_dirs(setup_.watch_later_folder, 0700);
      socket = mpv_socket_path();
      args = mpv_args({entries, setup_.watch_later_folder, socket});
    } else {
      args = vlc_args(entries);
    }
    // The last look at the context: after this the player is the viewer's.
    if (ctx_.done()) return give_up();
    auto started = ChildProcess::start(player->path, args);
    if (!started) {
      log::warn("player", {{"name", player->name}, {"err", started.error()}});
      return end(PlayEnd::not_opened, started.error());
    }
    log::info("player started", {{"name", player->name}, {"url", url}});
    std::unique_ptr<ChildProcess> proc = std::move(*started);
    auto start = Clock::now();
    enter(PlayStep::starting);
    if (proc->wait_for(setup_.started_after)) {
      std::string exit_error = proc->exit_error();
      if (!quit_at_once(player->kind, exit_error)) return end(PlayEnd::handed_over);
      log::warn("player quit at once", {{"out", quit_message(proc->err_output(), exit_error)}});
      return end(PlayEnd::quit_at_once);
    }
    enter(PlayStep::playing);
    LiveResult live;
    if (player->kind == PlayerKind::mpv) live = follow_mpv(socket, client_.base(), target_);
    proc->wait();
    if (!socket.empty()) ::unlink(socket.c_str());  // mpv leaves it behind
    auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    log::info("player closed", {{"ran_ms", static_cast<int64_t>(ran.count())}});
    if (player->kind == PlayerKind::mpv) {
      ApiClient saver(client_.base());
      if (!live.followed)  // the resume file is the fallback
        remember(saver, url, tracks, ran, target_, setup_.watch_later_folder);
      else if (live.entry == 0)
        remember_voice(saver, tracks, target_, live.aid);
    }
    return end(PlayEnd::closed);
  }

  // The chosen file, then the episodes that follow, each with its title and
  // where it resumes; the first with the voice's track.
  std::vector<PlayEntry> playlist(const std::vector<Track>& tracks) const {
    std::string title = setup_.media_title.empty() ? target_.title.name : setup_.media_title;
    std::vector<PlayEntry> out;
    out.push_back({title, stream_url(client_.base(), target_.hash, target_.file),
                   track_for(tracks, target_.voice), target_.start});
    for (const NextEntry& e : target_.then)
      out.push_back({fmt::format("{} · серия {}", target_.title.name, e.episode),
                     stream_url(client_.base(), target_.hash, e.file), 0, e.start});
    return out;
  }

  const Context& ctx_;
  ApiClient& client_;
  const PlayerSetup& setup_;
  PlayTarget target_;
  const PlayReport& report_;
  PlayState state_;
  std::vector<InfoHash> skipped_;  // releases that did not answer
};

}  // namespace

PlayState run_play_session(const Context& ctx, ApiClient& client, const PlayerSetup& setup,
                           PlayTarget target, const PlayReport& report) {
  return Session(ctx, client, setup, std::move(target), report).run();
}

}  // namespace lanto::desktop

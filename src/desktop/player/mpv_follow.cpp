#include "desktop/player/mpv_follow.hpp"

#include "base/log.hpp"

namespace lanto::desktop {

MpvFollow::MpvFollow(PlayTarget target, Effects fx)
    : target_(std::move(target)), fx_(std::move(fx)), prepared_(1 + target_.then.size(), false) {
  prepared_[0] = true;  // the session preloaded it
}

void MpvFollow::start(Clock::time_point now) {
  int id = 0;
  for (const char* name : {"playlist-pos", "time-pos", "duration", "pause", "aid"})
    fx_.command({"observe_property", ++id, name});
  saved_at_ = now;
}

Progress MpvFollow::progress_of(int i, double position, bool finished) const {
  Progress p;
  p.title_id = target_.title.id;
  p.hash = target_.hash;
  if (i == 0) {
    p.file = target_.file, p.season = target_.season, p.episode = target_.episode;
    p.extra = target_.extra;
  } else {
    const NextEntry& e = target_.then[static_cast<size_t>(i - 1)];
    p.file = e.file, p.season = e.season, p.episode = e.episode;
  }
  p.position = position;
  p.duration = duration_;
  p.finished = finished;
  return p;
}

void MpvFollow::save(bool finished) {
  if (at_ < 0 || target_.title.id.empty() || !fx_.save) return;
  fx_.save(progress_of(at_, position_, finished));
  saved_position_ = position_;
}

void MpvFollow::enter(int i, Clock::time_point now) {
  if (at_ >= 0 && !finished_) save(duration_ > 0 && position_ >= kFinishedPart * duration_);
  at_ = i;
  position_ = i == 0 ? target_.start : target_.then[static_cast<size_t>(i - 1)].start;
  duration_ = 0;
  finished_ = false;
  if (i > 0) {
    // Track numbers differ between files: the voice's track is looked up anew.
    if (int aid = fx_.aid_for ? fx_.aid_for(i) : 0; aid > 0)
      fx_.command({"set_property", "aid", aid});
    log::info("next episode", {{"entry", static_cast<int64_t>(i)}});
  }
  save(false);  // the entry now playing is the title's latest
  saved_at_ = now;
}

void MpvFollow::on(const nlohmann::json& m, Clock::time_point now) {
  const std::string event = m.value("event", "");
  if (event == "end-file") {
    std::string reason = m.value("reason", "");
    if (reason == "eof" && at_ >= 0 && !finished_) {
      save(true);
      finished_ = true;
    } else if (reason == "error") {
      log::warn("playlist entry failed", {{"entry", static_cast<int64_t>(at_)}});
    }
    return;
  }
  if (event != "property-change" || !m.contains("data")) return;
  const std::string name = m.value("name", "");
  const nlohmann::json& v = m["data"];
  if (name == "playlist-pos" && v.is_number_integer()) {
    int i = v.get<int>();
    if (i >= 0 && i < entries() && i != at_) enter(i, now);
  } else if (name == "time-pos" && v.is_number()) {
    position_ = v.get<double>();
  } else if (name == "duration" && v.is_number()) {
    duration_ = v.get<double>();
  } else if (name == "aid" && v.is_number_integer()) {
    aid_ = v.get<int>();
  }
  int next = at_ + 1;
  bool late = duration_ > 0 && (position_ >= kPrepareAtPart * duration_ ||
                                duration_ - position_ <= kPrepareBeforeEnd);
  if (at_ >= 0 && late && next < entries() && !prepared_[static_cast<size_t>(next)]) {
    prepared_[static_cast<size_t>(next)] = true;
    if (fx_.prepare) fx_.prepare(next);
  }
}

void MpvFollow::tick(Clock::time_point now) {
  if (now - saved_at_ < kSaveEvery) return;
  saved_at_ = now;
  if (!finished_ && position_ != saved_position_) save(false);
}

void MpvFollow::ended() {
  if (at_ >= 0 && !finished_) save(duration_ > 0 && position_ >= kFinishedPart * duration_);
}

}  // namespace lanto::desktop

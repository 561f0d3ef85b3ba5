// Following mpv live over its IPC while it plays a playlist: where it is,
// whether it is paused, which audio track plays and which entry. Saves the
// position every 15 s, when an entry ends and when mpv goes; gets each next
// entry ready once the current one passes 80 % (or its last 5 minutes), and
// picks the chosen voice's track in every entry, whose track numbers may
// differ. Knows no sockets: messages come in, effects go out.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/player/remember.hpp"

namespace lanto::desktop {

inline constexpr std::chrono::seconds kSaveEvery{15};
inline constexpr double kPrepareAtPart = 0.8;
inline constexpr double kPrepareBeforeEnd = 300;  // seconds
inline constexpr double kFinishedPart = 0.95;

class MpvFollow {
 public:
  using Clock = std::chrono::steady_clock;
  struct Effects {
    std::function<void(const Progress&)> save;
    // Gets entry i ready (its head and tail, its tracks); may return at once.
    std::function<void(int i)> prepare;
    // The number of entry i's track for the chosen voice, 0 when none.
    std::function<int(int i)> aid_for;
    // Sends an IPC command; false once mpv is gone.
    std::function<bool(const nlohmann::json& args)> command;
  };

  MpvFollow(PlayTarget target, Effects fx);
  // Asks mpv for the properties followed.
  void start(Clock::time_point now);
  // One IPC message: a property change or an event.
  void on(const nlohmann::json& message, Clock::time_point now);
  // The clock: saves when 15 s have passed since the last save.
  void tick(Clock::time_point now);
  // mpv is gone (closed, quit or crashed): the last known position is saved.
  void ended();

  int entry() const { return at_; }
  int aid() const { return aid_; }
  int entries() const { return static_cast<int>(1 + target_.then.size()); }

 private:
  Progress progress_of(int i, double position, bool finished) const;
  void save(bool finished);
  void enter(int i, Clock::time_point now);

  PlayTarget target_;
  Effects fx_;
  int at_ = -1;          // the playlist entry playing
  double position_ = 0;  // seconds into it
  double duration_ = 0;
  int aid_ = 0;
  bool finished_ = false;  // the entry played to its end
  std::vector<bool> prepared_;
  Clock::time_point saved_at_{};
  double saved_position_ = -1;
};

}  // namespace lanto::desktop

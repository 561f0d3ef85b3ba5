// Every progress write goes through here, whoever reports it: a player that
// follows its position (the window's mpv), a press of play (the TV), or the
// service's own guess from what a stream's reader reads. It fills the watched
// part, remembers the release played, and keeps the guess from overwriting
// a player that reports for itself.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "state/store.hpp"

namespace lanto::watch {

// How long a player's report keeps the reads' guesses away from its file:
// players that follow themselves report every 15 s.
inline constexpr std::chrono::seconds kFollowedFor{45};

class ProgressKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  // The source of a title's release by the hash it opened as; empty when unknown.
  using SourceOf = std::function<std::string(const std::string& title_id, const std::string& hash)>;
  ProgressKeeper(state::Store& store, SourceOf source_of)
      : store_(store), source_of_(std::move(source_of)) {}

  // From a player that reports its own position.
  Outcome from_player(const Context& ctx, state::Progress p);
  // A press of play: where the file starts; the reads follow it.
  Outcome pressed(const Context& ctx, state::Progress p);
  // What a stream's reads reached, saved on the row saved last for that
  // file (none: not a title's file, nothing is saved). `length` gives the
  // file's seconds when the row lacks them (0: unknown, the part is kept).
  Outcome from_reads(const Context& ctx, const std::string& hash, int file, double fraction,
                     const std::function<double()>& length);

 private:
  Outcome save(const Context& ctx, state::Progress p);
  bool followed(const std::string& hash, int file);

  state::Store& store_;
  SourceOf source_of_;
  std::mutex mu_;  // followed_
  std::map<std::pair<std::string, int>, Clock::time_point> followed_;
};

}  // namespace lanto::watch

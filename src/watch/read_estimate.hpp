// Where a player is in a file, guessed from what it takes over one
// connection: a player that plays reads on from where it seeks to, while
// the probes players make (the head and the tail, a few MiB read out of
// order) and random seeks take little before the next jump.
#pragma once

#include <cstdint>
#include <optional>

namespace lanto::watch {

// Past this part of a file an episode counts as finished.
inline constexpr double kFinishedAt = 0.95;

class ReadEstimate {
 public:
  // A connection that reads a file of `size` bytes from `start` on.
  ReadEstimate(int64_t size, int64_t start);
  // The player has taken this many bytes from the start.
  void reached(int64_t delivered) { read_ = delivered; }
  int64_t start() const { return start_; }
  // The part of the file reached, 0..1, once the connection has read on
  // past a probe's length; none before.
  std::optional<double> fraction() const;
  // The probe's length: at most 4 MiB, a twentieth of a smaller file.
  static int64_t probe_bytes(int64_t size);

 private:
  int64_t size_;
  int64_t start_;
  int64_t read_ = 0;
};

}  // namespace lanto::watch

// Follows what one stream connection's player takes and saves where the
// viewer is: at most every 15 s while it takes more, and once more when it
// ends. The guess
// goes on the progress row saved last for the file; a stream no title row
// names saves nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "watch/progress_keeper.hpp"
#include "watch/read_estimate.hpp"

namespace lanto {

inline constexpr std::chrono::seconds kSaveEvery{15};

class StreamFollow {
 public:
  StreamFollow(watch::ProgressKeeper& keeper, engine::Engine& engine, const InfoHash& hash,
               int file, int64_t size)
      : keeper_(keeper), engine_(engine), hash_(hash), file_(file), size_(size) {}
  StreamFollow(const StreamFollow&) = delete;
  StreamFollow& operator=(const StreamFollow&) = delete;
  ~StreamFollow();

  // The player has taken `delivered` bytes of the range from `start`.
  void sent(int64_t start, int64_t delivered);

 private:
  void save();
  // The file's seconds from its head; 0 when it does not tell them.
  double length() const;

  watch::ProgressKeeper& keeper_;
  engine::Engine& engine_;
  InfoHash hash_;
  int file_;
  int64_t size_;
  std::optional<watch::ReadEstimate> estimate_;
  std::optional<double> saved_;  // the part saved last
  std::chrono::steady_clock::time_point saved_at_ = std::chrono::steady_clock::now();
};

}  // namespace lanto

// What the window saves after mpv closes: the position mpv wrote in its
// resume file (or "finished" when it wrote none after a long run), and the
// voice-over of an audio track the viewer switched to.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/api/client.hpp"
#include "desktop/player/watch_later.hpp"

namespace lanto::desktop {

// An episode that follows the chosen one in the player's playlist.
struct NextEntry {
  int file = 0;
  int season = 0;
  int episode = 0;
  double start = 0;  // where the service says it resumes
  bool operator==(const NextEntry&) const = default;
};

// What is being played.
struct PlayTarget {
  Title title;  // an empty id for a release from the tracker search
  InfoHash hash;
  int file = 0;
  int season = 0;
  int episode = 0;
  std::string voice;            // the voice-over chosen for the title
  double duration = 0;          // the file's length in seconds, when its head tells it
  double start = 0;             // where the service says it resumes
  std::vector<NextEntry> then;  // the episodes that follow, in order
  std::string extra;            // an extra's name: its progress is kept by it
  // The release's choice, when the file came from the title's files: a
  // release that does not answer is replaced by the next of this choice.
  std::optional<Choice> choice;
};

// Without a resume file a run under a minute saves nothing (the viewer
// closed it), a longer one is finished.
inline constexpr std::chrono::seconds kFinishedWithoutResume{60};

// The progress to save, or none.
std::optional<Progress> progress_to_save(const PlayTarget& target, const WatchLater& resume,
                                         std::chrono::milliseconds ran);
// The track the viewer switched to in mpv: the resume file's aid when it
// is not the one the voice chose and that track has a name.
std::optional<Track> switched_track(const std::vector<Track>& tracks, const std::string& voice,
                                    int aid);
// The title's first voice-over that names the track.
std::optional<std::string> voice_of(const Track& track, const std::vector<std::string>& voices);

// After a switch to a named track, the title's preferences with its voice.
void remember_voice(ApiClient& client, const std::vector<Track>& tracks, const PlayTarget& target,
                    int aid);

// All of it against the service: saves the progress from the resume file
// (errors logged) and, after a switch, the title's preferences with that voice.
void remember(ApiClient& client, const std::string& url, const std::vector<Track>& tracks,
              std::chrono::milliseconds ran, const PlayTarget& target,
              const std::string& watch_later_folder);

}  // namespace lanto::desktop

#include "desktop/player/remember.hpp"

#include "base/log.hpp"
#include "base/own_torrents.hpp"
#include "base/voice.hpp"
#include "desktop/player/players.hpp"

namespace lanto::desktop {

std::optional<Progress> progress_to_save(const PlayTarget& target, const WatchLater& resume,
                                         std::chrono::milliseconds ran) {
  if (target.title.id.empty()) return std::nullopt;
  Progress p;
  p.title_id = target.title.id;
  p.hash = target.hash;
  p.file = target.file;
  p.season = target.season;
  p.episode = target.episode;
  p.extra = target.extra;
  p.position = resume.start;
  p.duration = target.duration;
  if (!resume.found) {
    if (ran < kFinishedWithoutResume) return std::nullopt;
    p.finished = true;
  }
  return p;
}

std::optional<Track> switched_track(const std::vector<Track>& tracks, const std::string& voice,
                                    int aid) {
  if (aid == 0 || aid == track_for(tracks, voice)) return std::nullopt;
  for (const Track& t : tracks)
    if (t.number == aid && !t.name.empty()) return t;
  return std::nullopt;
}

std::optional<std::string> voice_of(const Track& track, const std::vector<std::string>& voices) {
  for (const std::string& v : voices)
    if (voice::matches(track.name, v)) return v;
  return std::nullopt;
}

void remember(ApiClient& client, const std::string& url, const std::vector<Track>& tracks,
              std::chrono::milliseconds ran, const PlayTarget& target,
              const std::string& watch_later_folder) {
  if (target.title.id.empty()) return;
  WatchLater resume = read_watch_later(watch_later_folder, url);
  if (auto p = progress_to_save(target, resume, ran)) {
    if (auto saved = client.save_progress(*p); !saved)
      log::warn("progress not saved",
                {{"title", p->title_id}, {"file", p->file}, {"err", saved.error()}});
  }
  remember_voice(client, tracks, target, resume.aid);
}

void remember_voice(ApiClient& client, const std::vector<Track>& tracks, const PlayTarget& target,
                    int aid) {
  // A torrent of the viewer's own has no voices to choose among.
  if (target.title.id.empty() || torrent_of_title(target.title.id)) return;
  auto track = switched_track(tracks, target.voice, aid);
  if (!track) return;
  auto options = client.options(target.title.id, std::nullopt);
  if (!options) return;
  auto voice = voice_of(*track, options->voices);
  if (!voice) return;
  if (auto saved = client.set_prefs(target.title.id,
                                    {*voice, options->selected.quality, options->selected.season});
      !saved)
    log::warn("voice not saved",
              {{"title", target.title.id}, {"voice", *voice}, {"err", saved.error()}});
}

}  // namespace lanto::desktop

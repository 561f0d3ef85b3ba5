// The service's answers as the window reads them: its own records, decoded
// from the JSON the routes write (keys as the service writes them; absent
// and null values read as empty).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/info_hash.hpp"
#include "base/title_kind.hpp"

namespace lanto::desktop {

struct Title {
  std::string id;
  std::optional<TitleKind> kind;  // none for a release found on the trackers
  std::string name, original;
  int64_t year = 0;
  std::string poster, backdrop;
  double rating = 0;
  int64_t votes = 0;
  std::vector<std::string> genres;
  double pop = 0;
  std::string overview;
};

struct ShelfView {
  std::string id, name;
  std::vector<Title> titles;
};

struct Source {
  std::string kind, value;
};

struct ReleaseInfo {
  std::string quality, source, codec, hdr;
  std::vector<std::string> voice;
  std::string season;
};

struct Release {
  std::string tracker, category, title;
  int64_t size = 0;
  int seeders = 0, leechers = 0;
  Source source;
  ReleaseInfo info;
};

// The tracker-search answer.
struct Releases {
  std::vector<Release> releases;
  std::vector<std::string> failed;  // trackers that did not answer
};

struct Choice {
  std::string voice, quality;
  int season = 0;
  bool operator==(const Choice&) const = default;
};

struct Progress {
  std::string title_id;
  InfoHash hash;
  int file = 0, season = 0, episode = 0;
  double position = 0, duration = 0;
  bool finished = false;
  int64_t updated = 0;
  std::string extra;  // an extra's name
  double fraction = 0;
};

struct Options {
  std::optional<TitleKind> kind;
  std::vector<std::string> voices, qualities;
  std::vector<int> seasons;
  Choice selected, picked;
  bool found = false;
  std::vector<std::string> failed;
  std::optional<Progress> resume;
  double resume_from = 0;  // where the resumed file starts, 0: from the beginning
};

struct File {
  int id = 0, season = 0, episode = 0;
  std::string label;
  int64_t size = 0;
};

enum class MarkState { not_started, in_progress, finished };

struct EpisodeMark {
  int file = 0;
  MarkState state = MarkState::not_started;
  double fraction = 0;
  double start = 0;  // seconds where playing it starts
};

// What Watch plays, as the service decided it (file ids).
struct PlayPlan {
  std::optional<int> play, next;
  double start = 0;
  bool resumed = false;
  int season = 0, episode = 0;
  std::vector<EpisodeMark> marks;
};

struct Files {
  InfoHash hash;
  std::optional<File> movie;
  std::vector<File> episodes, extras;
  std::optional<File> next_season;  // follows the season's last episode
  Choice choice;
  PlayPlan plan;
};

struct EpisodeRef {
  int season = 0, episode = 0;
};

struct ContinueItem {
  Title title;
  Progress progress;               // the episode the title was left at
  std::optional<EpisodeRef> next;  // to go on with, when that one is finished
};

struct Lan {
  std::vector<std::string> addrs;
  bool loopback = false;
  std::string port;  // the service's port; empty from an older service
};

// GET /api/notices: what the service asks the window to tell once.
struct Notice {
  std::string kind;  // "state_kept", "state_read_only"
  std::string path;
};

// GET /api/settings: the saved values, the machine's limits, and what the
// running service uses (the password never comes: only whether one is saved).
struct Settings {
  bool tv_allowed = false;
  int port = 0;
  int running_port = 0;
  bool running_tv_allowed = false;
  int64_t cache_mb = 0;
  int64_t cache_mb_min = 64;
  int64_t cache_mb_max = 0;
  int64_t ram_mb = 0;
  int64_t upload_kib = 0;
  int64_t upload_kib_max = 0;
  std::string player = "auto";
  std::string proxy;
  bool proxy_password_set = false;
  bool peer_proxy = false;
  std::string rutor_url;
  std::string nnm_url;
  bool restart_needed = false;
  std::string file;
};

// One tracker's line of "Проверить".
struct TrackerCheck {
  std::string tracker;
  std::string outcome;  // "answers", "proxy_down", "not_tracker", "unreachable"
  bool via_proxy = false;
  std::string detail;
};

struct FileEntry {
  int id = 0;
  std::string path;
  int64_t size = 0;
};

struct TorrentInfo {
  InfoHash hash;
  std::string name;
  std::vector<FileEntry> files;
};

struct PreloadStatus {
  int64_t done = 0, total = 0;
  bool ready = false;
  int peers = 0;
  std::optional<int64_t> down_bps;  // bytes per second; none from an older service
  bool stalled = false;             // no byte for a while: the release does not answer
  std::string error;
  Kind kind = Kind::none;  // of the error
};

struct Track {
  int number = 0;
  std::string name, language;
};

// Decoding (nlohmann's from_json, found by argument-dependent lookup).
void from_json(const nlohmann::json& j, Title& v);
void from_json(const nlohmann::json& j, ShelfView& v);
void from_json(const nlohmann::json& j, Source& v);
void from_json(const nlohmann::json& j, ReleaseInfo& v);
void from_json(const nlohmann::json& j, Release& v);
void from_json(const nlohmann::json& j, Releases& v);
void from_json(const nlohmann::json& j, Choice& v);
void from_json(const nlohmann::json& j, Progress& v);
void from_json(const nlohmann::json& j, EpisodeRef& v);
void from_json(const nlohmann::json& j, Options& v);
void from_json(const nlohmann::json& j, File& v);
void from_json(const nlohmann::json& j, EpisodeMark& v);
void from_json(const nlohmann::json& j, PlayPlan& v);
void from_json(const nlohmann::json& j, Files& v);
void from_json(const nlohmann::json& j, ContinueItem& v);
void from_json(const nlohmann::json& j, Lan& v);
void from_json(const nlohmann::json& j, Notice& v);
void from_json(const nlohmann::json& j, Settings& v);
void from_json(const nlohmann::json& j, TrackerCheck& v);
void from_json(const nlohmann::json& j, FileEntry& v);
void from_json(const nlohmann::json& j, TorrentInfo& v);
void from_json(const nlohmann::json& j, PreloadStatus& v);
void from_json(const nlohmann::json& j, Track& v);

// Encoding of what the window sends (prefs, an open, progress).
void to_json(nlohmann::json& j, const Choice& v);
void to_json(nlohmann::json& j, const Source& v);
void to_json(nlohmann::json& j, const Progress& v);

}  // namespace lanto::desktop

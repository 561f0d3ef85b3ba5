#include "desktop/api/records.hpp"

#include "base/error_wire.hpp"

namespace lanto::desktop {

namespace {

// A key's value when present and not null; the target keeps its default
// otherwise. A value of the wrong type is the decoder's error.
template <typename T>
void take(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

template <typename T>
void take(const nlohmann::json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) out = it->get<T>();
}

// A title's kind: "movie", "tv" or "anime"; any other text (a newer
// service's kind) is none.
void take_kind(const nlohmann::json& j, const char* key, std::optional<TitleKind>& out) {
  std::string text;
  take(j, key, text);
  out = parse_title_kind(text);
}

// A torrent's hash: 40 hex digits, else the answer does not decode. A
// saved progress's hash is any text the service kept: one that names no
// torrent reads as the empty hash rather than losing the whole list.
void take_hash(const nlohmann::json& j, const char* key, InfoHash& out, bool required = true) {
  std::string text;
  take(j, key, text);
  auto h = InfoHash::from_hex(text);
  if (!h && required)
    throw nlohmann::json::other_error::create(501, "not a torrent hash: " + text, &j);
  out = h.value_or(InfoHash{});
}

}  // namespace

void from_json(const nlohmann::json& j, Title& v) {
  take(j, "id", v.id);
  take_kind(j, "k", v.kind);
  take(j, "t", v.name);
  take(j, "o", v.original);
  take(j, "y", v.year);
  take(j, "p", v.poster);
  take(j, "b", v.backdrop);
  take(j, "r", v.rating);
  take(j, "v", v.votes);
  take(j, "g", v.genres);
  take(j, "pop", v.pop);
  take(j, "d", v.overview);
}

void from_json(const nlohmann::json& j, ShelfView& v) {
  take(j, "id", v.id);
  take(j, "name", v.name);
  take(j, "titles", v.titles);
}

void from_json(const nlohmann::json& j, Source& v) {
  take(j, "kind", v.kind);
  take(j, "value", v.value);
}

void from_json(const nlohmann::json& j, ReleaseInfo& v) {
  take(j, "quality", v.quality);
  take(j, "source", v.source);
  take(j, "codec", v.codec);
  take(j, "hdr", v.hdr);
  take(j, "voice", v.voice);
  take(j, "season", v.season);
}

void from_json(const nlohmann::json& j, Release& v) {
  take(j, "tracker", v.tracker);
  take(j, "category", v.category);
  take(j, "title", v.title);
  take(j, "size", v.size);
  take(j, "seeders", v.seeders);
  take(j, "leechers", v.leechers);
  take(j, "source", v.source);
  take(j, "info", v.info);
}

void from_json(const nlohmann::json& j, Releases& v) {
  take(j, "releases", v.releases);
  take(j, "failed", v.failed);
}

void from_json(const nlohmann::json& j, Choice& v) {
  take(j, "voice", v.voice);
  take(j, "quality", v.quality);
  take(j, "season", v.season);
}

void from_json(const nlohmann::json& j, Progress& v) {
  take(j, "title_id", v.title_id);
  take_hash(j, "hash", v.hash, false);
  take(j, "file", v.file);
  take(j, "season", v.season);
  take(j, "episode", v.episode);
  take(j, "position", v.position);
  take(j, "duration", v.duration);
  take(j, "finished", v.finished);
  take(j, "updated", v.updated);
  take(j, "extra", v.extra);
  take(j, "fraction", v.fraction);
}

void from_json(const nlohmann::json& j, Options& v) {
  take_kind(j, "kind", v.kind);
  take(j, "voices", v.voices);
  take(j, "qualities", v.qualities);
  take(j, "seasons", v.seasons);
  take(j, "selected", v.selected);
  take(j, "picked", v.picked);
  take(j, "found", v.found);
  take(j, "failed", v.failed);
  take(j, "resume", v.resume);
  take(j, "resume_from", v.resume_from);
}

void from_json(const nlohmann::json& j, File& v) {
  take(j, "id", v.id);
  take(j, "season", v.season);
  take(j, "episode", v.episode);
  take(j, "label", v.label);
  take(j, "size", v.size);
}

void from_json(const nlohmann::json& j, EpisodeMark& v) {
  take(j, "file", v.file);
  std::string state;
  take(j, "state", state);
  // A state a newer service may add reads as not started.
  v.state = state == "finished"      ? MarkState::finished
            : state == "in_progress" ? MarkState::in_progress
                                     : MarkState::not_started;
  take(j, "fraction", v.fraction);
  take(j, "start", v.start);
}

void from_json(const nlohmann::json& j, PlayPlan& v) {
  take(j, "play", v.play);
  take(j, "next", v.next);
  take(j, "start", v.start);
  take(j, "resumed", v.resumed);
  take(j, "season", v.season);
  take(j, "episode", v.episode);
  take(j, "marks", v.marks);
}

void from_json(const nlohmann::json& j, Files& v) {
  take_hash(j, "hash", v.hash);
  take(j, "movie", v.movie);
  take(j, "episodes", v.episodes);
  take(j, "extras", v.extras);
  take(j, "next_season", v.next_season);
  take(j, "choice", v.choice);
  take(j, "plan", v.plan);
}

void from_json(const nlohmann::json& j, EpisodeRef& v) {
  take(j, "season", v.season);
  take(j, "episode", v.episode);
}

void from_json(const nlohmann::json& j, ContinueItem& v) {
  take(j, "title", v.title);
  take(j, "progress", v.progress);
  take(j, "next", v.next);
}

void from_json(const nlohmann::json& j, Lan& v) {
  take(j, "addrs", v.addrs);
  take(j, "loopback", v.loopback);
  take(j, "port", v.port);
}

void from_json(const nlohmann::json& j, Notice& v) {
  take(j, "kind", v.kind);
  take(j, "path", v.path);
}

void from_json(const nlohmann::json& j, Settings& v) {
  take(j, "tv_allowed", v.tv_allowed);
  take(j, "port", v.port);
  take(j, "running_port", v.running_port);
  take(j, "running_tv_allowed", v.running_tv_allowed);
  take(j, "cache_mb", v.cache_mb);
  take(j, "cache_mb_min", v.cache_mb_min);
  take(j, "cache_mb_max", v.cache_mb_max);
  take(j, "ram_mb", v.ram_mb);
  take(j, "upload_kib", v.upload_kib);
  take(j, "upload_kib_max", v.upload_kib_max);
  take(j, "player", v.player);
  take(j, "proxy", v.proxy);
  take(j, "proxy_password_set", v.proxy_password_set);
  take(j, "peer_proxy", v.peer_proxy);
  take(j, "rutor_url", v.rutor_url);
  take(j, "nnm_url", v.nnm_url);
  take(j, "restart_needed", v.restart_needed);
  take(j, "file", v.file);
}

void from_json(const nlohmann::json& j, TrackerCheck& v) {
  take(j, "tracker", v.tracker);
  take(j, "outcome", v.outcome);
  take(j, "via_proxy", v.via_proxy);
  take(j, "detail", v.detail);
}

void from_json(const nlohmann::json& j, FileEntry& v) {
  take(j, "id", v.id);
  take(j, "path", v.path);
  take(j, "size", v.size);
}

void from_json(const nlohmann::json& j, TorrentInfo& v) {
  take_hash(j, "hash", v.hash);
  take(j, "name", v.name);
  take(j, "files", v.files);
}

void from_json(const nlohmann::json& j, PreloadStatus& v) {
  take(j, "done", v.done);
  take(j, "total", v.total);
  take(j, "ready", v.ready);
  take(j, "peers", v.peers);
  take(j, "down_bps", v.down_bps);
  take(j, "stalled", v.stalled);
  take(j, "error", v.error);
  std::string kind;
  take(j, "kind", kind);
  v.kind = kind_from_wire(kind);
}

void from_json(const nlohmann::json& j, Track& v) {
  take(j, "number", v.number);
  take(j, "name", v.name);
  take(j, "language", v.language);
}

void to_json(nlohmann::json& j, const Choice& v) {
  j = {{"voice", v.voice}, {"quality", v.quality}, {"season", v.season}};
}

void to_json(nlohmann::json& j, const Source& v) {
  j = {{"kind", v.kind}, {"value", v.value}};
}

void to_json(nlohmann::json& j, const Progress& v) {
  j = {{"title_id", v.title_id}, {"hash", v.hash.hex()},   {"file", v.file},
       {"season", v.season},     {"episode", v.episode},   {"position", v.position},
       {"duration", v.duration}, {"finished", v.finished}, {"updated", v.updated},
       {"extra", v.extra},       {"fraction", v.fraction}};
}

}  // namespace lanto::desktop

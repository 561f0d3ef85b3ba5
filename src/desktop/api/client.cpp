#include "desktop/api/client.hpp"

#include <map>

#include "base/error_wire.hpp"
#include "base/http_client.hpp"
#include "base/text.hpp"

namespace lanto::desktop {

namespace {

// The service is reached directly, never through the proxy the update
// checks of this process take.
Result<httpc::Response> direct(const Context& ctx, httpc::Request req) {
  req.proxy = std::string();
  return httpc::fetch(ctx, req);
}

constexpr size_t kErrorBody = 1024;

std::string form(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values)
    out += (out.empty() ? "" : "&") + text::form_escape(k) + "=" + text::form_escape(v);
  return out;
}

std::string id_path(const std::string& id) {
  return "/api/title/" + text::path_segment_escape(id);
}

std::string preload_path(const InfoHash& hash, int file) {
  return "/api/preload/" + hash.hex() + "/" + std::to_string(file);
}

constexpr std::chrono::milliseconds kQuitTimeout{2000};

}  // namespace

Error answer_error(const std::string& status_line, const std::string& body) {
  // Else not the service's error answer (a proxy's page, an older service).
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_object()) {
    auto text = j.find("error");
    auto kind = j.find("kind");
    if (text != j.end() && text->is_string() && kind != j.end() && kind->is_string())
      return Error(text->get<std::string>(), kind_from_wire(kind->get<std::string>()));
  }
  std::string_view text(body);
  text = text::trim(text.substr(0, kErrorBody));
  return Error(text.empty() ? status_line : status_line + ": " + std::string(text));
}

bool refused(const Error& e) {
  return e.is(Kind::refused);
}

std::string browse_form(TitleKind kind, const std::string& genre, const std::string& sort, int year,
                        int offset) {
  std::map<std::string, std::string> v{{"kind", std::string(kind_text(kind))},
                                       {"genre", genre},
                                       {"sort", sort},
                                       {"limit", "60"},
                                       {"offset", std::to_string(offset)}};
  if (year > 0) v["year"] = std::to_string(year);
  if (sort == "rating") v["rating"] = "7";
  return form(v);
}

std::string choice_form(const Choice& c) {
  std::map<std::string, std::string> v{{"voice", c.voice}, {"quality", c.quality}};
  if (c.season > 0) v["season"] = std::to_string(c.season);
  return form(v);
}

ApiClient::ApiClient(std::string base, ApiTiming timing)
    : base_(std::move(base)), timing_(timing) {}

ApiClient::~ApiClient() {
  life_.cancel();
}

Outcome ApiClient::call(const std::string& method, const std::string& path,
                        const std::optional<nlohmann::json>& body, nlohmann::json* out) {
  httpc::Request req{.method = method,
                     .url = base() + path,
                     .headers = {{"X-Lanto", "1"}},
                     .timeout = timing_.timeout};
  if (body) {
    try {
      req.body = body->dump();
    } catch (const nlohmann::json::exception& e) {
      return fail(std::string("encoding the request: ") + e.what(), Kind::invalid);
    }
  }
  auto res = direct(life_, req);
  // A window started before its server listens: try again for about 10 s.
  for (int retry = 0; !res && refused(res.error()) && retry < timing_.refused_retries; ++retry) {
    if (!life_.sleep_for(timing_.retry_wait)) break;
    res = direct(life_, req);
  }
  if (!res) return fail(res.error());
  if (res->status < 200 || res->status > 299)
    return fail(answer_error(res->status_line, res->body));
  if (!out) return {};
  if (res->status == 204) {  // nothing to say
    *out = nullptr;
    return {};
  }
  try {
    *out = nlohmann::json::parse(res->body);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("decoding the answer: ") + e.what(), Kind::invalid);
  }
  return {};
}

Result<Releases> ApiClient::search(const std::string& query) {
  return get<Releases>("/api/search?q=" + text::form_escape(query));
}

Result<std::vector<Title>> ApiClient::catalog_search(const std::string& query) {
  return get<std::vector<Title>>("/api/catalog/search?q=" + text::form_escape(query));
}

Result<std::vector<Title>> ApiClient::browse(TitleKind kind, const std::string& genre,
                                             const std::string& sort, int year, int offset) {
  return get<std::vector<Title>>("/api/catalog/browse?" +
                                 browse_form(kind, genre, sort, year, offset));
}

Result<std::vector<std::string>> ApiClient::genres(TitleKind kind) {
  return get<std::vector<std::string>>("/api/catalog/genres?kind=" + std::string(kind_text(kind)));
}

Result<Title> ApiClient::title(const std::string& id) {
  return get<Title>(id_path(id));
}

Result<Options> ApiClient::options(const std::string& id, const std::optional<Choice>& choice) {
  return get<Options>(id_path(id) + "/options" + (choice ? "?" + choice_form(*choice) : ""));
}

Result<Files> ApiClient::files(const std::string& id, const Choice& choice,
                               const std::vector<InfoHash>& skip) {
  std::string skipped;
  for (const InfoHash& h : skip) skipped += (skipped.empty() ? "&skip=" : ",") + h.hex();
  return get<Files>(id_path(id) + "/files?" + choice_form(choice) + skipped);
}

Outcome ApiClient::set_prefs(const std::string& id, const Choice& choice) {
  return call("POST", id_path(id) + "/prefs", nlohmann::json(choice), nullptr);
}

Result<PreloadStatus> ApiClient::preload(const InfoHash& hash, int file) {
  return call_for<PreloadStatus>("POST", preload_path(hash, file));
}

Result<PreloadStatus> ApiClient::preload_status(const InfoHash& hash, int file) {
  return get<PreloadStatus>(preload_path(hash, file));
}

void ApiClient::cancel_preload(const InfoHash& hash, int file) {
  (void)call("DELETE", preload_path(hash, file), std::nullopt, nullptr);
}

Result<std::vector<Track>> ApiClient::tracks(const InfoHash& hash, int file) {
  return get<std::vector<Track>>("/api/tracks/" + hash.hex() + "/" + std::to_string(file));
}

std::string ApiClient::base() const {
  std::lock_guard g(base_mu_);
  return base_;
}

void ApiClient::set_base(std::string base) {
  std::lock_guard g(base_mu_);
  base_ = std::move(base);
}

Result<Settings> ApiClient::settings() {
  return get<Settings>("/api/settings");
}

Result<Settings> ApiClient::save_settings(const nlohmann::json& change) {
  return call_for<Settings>("POST", "/api/settings", change);
}

Result<std::vector<TrackerCheck>> ApiClient::check_settings(const nlohmann::json& candidate) {
  return call_for<std::vector<TrackerCheck>>("POST", "/api/settings/check", candidate);
}

Outcome ApiClient::restart() {
  return call("POST", "/api/restart", nlohmann::json::object(), nullptr);
}

Result<Lan> ApiClient::lan() {
  return get<Lan>("/api/lan");
}

Result<std::vector<Notice>> ApiClient::notices() {
  return get<std::vector<Notice>>("/api/notices");
}

Outcome ApiClient::ping() {
  auto res = direct(life_, {.method = "GET",
                            .url = base() + "/api/ping",
                            .headers = {{"X-Lanto", "1"}},
                            .timeout = std::chrono::seconds(2)});
  if (!res) return fail(res.error());
  if (res->status != 200 || text::trim(res->body) != "lanto")
    return fail(answer_error(res->status_line, res->body));
  return {};
}

void ApiClient::quit() {
  // Asked once and briefly: it runs on the UI thread as the window closes,
  // and a service that is already gone must not hold the window for the
  // refused-connection retries.
  (void)direct(life_, {.method = "POST",
                       .url = base() + "/api/quit",
                       .headers = {{"X-Lanto", "1"}},
                       .timeout = kQuitTimeout});
}

Result<std::vector<ContinueItem>> ApiClient::continue_list() {
  return get<std::vector<ContinueItem>>("/api/continue");
}

Result<std::vector<ShelfView>> ApiClient::home() {
  return get<std::vector<ShelfView>>("/api/home");
}

Result<TorrentInfo> ApiClient::open(const Source& source) {
  return call_for<TorrentInfo>("POST", "/api/open", nlohmann::json(source));
}

Result<TorrentInfo> ApiClient::torrent(const InfoHash& hash) {
  return get<TorrentInfo>("/api/torrent/" + hash.hex());
}

Result<std::optional<Source>> ApiClient::take_opening() {
  nlohmann::json j;
  if (auto r = call("POST", "/api/opening/take", nlohmann::json::object(), &j); !r)
    return fail(r.error());
  if (j.is_null()) return std::optional<Source>();
  auto s = decode<Source>(j);
  if (!s) return fail(s.error());
  return std::optional<Source>(std::move(*s));
}

Outcome ApiClient::save_progress(const Progress& progress) {
  return call("POST", "/api/progress", nlohmann::json(progress), nullptr);
}

Result<std::string> ApiClient::image(const std::string& size, const std::string& key) {
  auto res = direct(life_, {.url = base() + "/img/" + size + key, .timeout = timing_.timeout});
  if (!res) return fail(res.error());
  if (res->status < 200 || res->status > 299)
    return fail(answer_error(res->status_line, res->body));
  return std::move(res->body);
}

Result<std::string> ApiClient::stream_head(const InfoHash& hash, int file, int64_t bytes) {
  auto res = direct(life_, {.url = base() + "/stream/" + hash.hex() + "/" + std::to_string(file),
                            .headers = {{"Range", "bytes=0-" + std::to_string(bytes - 1)}},
                            .timeout = timing_.timeout,
                            .max_body = static_cast<size_t>(bytes)});
  if (!res) return fail(res.error());
  if (res->status != 206 && res->status != 200)
    return fail(answer_error(res->status_line, res->body));
  return std::move(res->body);
}

}  // namespace lanto::desktop

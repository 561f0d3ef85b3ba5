// The window's way to the service: one operation per route, over HTTP only.
// Calls block; pages run them on background tasks. Free of widgets, so it is
// tested without a display.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "desktop/api/records.hpp"

namespace lanto::desktop {

// How long the client waits, and how often it tries a refused connection again.
struct ApiTiming {
  std::chrono::milliseconds timeout{120'000};  // each request, whole
  int refused_retries = 20;                    // after the first attempt
  std::chrono::milliseconds retry_wait{500};   // between them
};

template <typename T>
inline constexpr bool kIsList = false;
template <typename U>
inline constexpr bool kIsList<std::vector<U>> = true;

class ApiClient {
 public:
  // base: scheme, host and port, without a trailing slash.
  explicit ApiClient(std::string base, ApiTiming timing = ApiTiming{});
  // Ends calls in progress (their retries too).
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;

  std::string base() const;
  // The service moved to another port (a restart the viewer asked for).
  void set_base(std::string base);
  // Ends the calls in progress and makes later ones fail at once.
  void stop() { life_.cancel(); }

  // The shared request routine: X-Lanto set, the body JSON when given,
  // retried while the connection is refused; a 2xx answer decoded into `out`
  // when given; any other status the error "<status text>: <body>", the body
  // trimmed and cut at 1,024 bytes.
  Outcome call(const std::string& method, const std::string& path,
               const std::optional<nlohmann::json>& body, nlohmann::json* out);
  // The same, the answer decoded into a record.
  template <typename T>
  Result<T> call_for(const std::string& method, const std::string& path,
                     const std::optional<nlohmann::json>& body = std::nullopt) {
    nlohmann::json j;
    if (auto r = call(method, path, body, &j); !r) return fail(r.error());
    return decode<T>(j);
  }
  template <typename T>
  Result<T> get(const std::string& path) {
    return call_for<T>("GET", path);
  }

  // One quick GET /api/ping, without the refused-connection retries: is
  // lanto's service there now?
  Outcome ping();
  Result<Releases> search(const std::string& query);
  Result<std::vector<Title>> catalog_search(const std::string& query);
  Result<std::vector<Title>> browse(TitleKind kind, const std::string& genre,
                                    const std::string& sort, int year, int offset);
  Result<std::vector<std::string>> genres(TitleKind kind);
  Result<Title> title(const std::string& id);
  Result<Options> options(const std::string& id, const std::optional<Choice>& choice);
  // skip: info-hashes of releases that did not answer; the files then come
  // from the next release of the same choice.
  Result<Files> files(const std::string& id, const Choice& choice,
                      const std::vector<InfoHash>& skip = {});
  Outcome set_prefs(const std::string& id, const Choice& choice);
  Result<PreloadStatus> preload(const InfoHash& hash, int file);
  Result<PreloadStatus> preload_status(const InfoHash& hash, int file);
  void cancel_preload(const InfoHash& hash, int file);  // errors ignored
  Result<std::vector<Track>> tracks(const InfoHash& hash, int file);
  Result<Lan> lan();
  Result<std::vector<Notice>> notices();
  Result<Settings> settings();
  // Saves the fields of `change`; a value the service refuses comes back as
  // an error naming the key and the reason, and nothing is written.
  Result<Settings> save_settings(const nlohmann::json& change);
  // Tries the proxy and mirrors of `candidate` (the saved ones where absent).
  Result<std::vector<TrackerCheck>> check_settings(const nlohmann::json& candidate);
  // Asks the service to start again with the saved settings.
  Outcome restart();
  void quit();  // one attempt, errors ignored
  Result<std::vector<ContinueItem>> continue_list();
  Result<std::vector<ShelfView>> home();
  Result<TorrentInfo> open(const Source& source);
  // An open torrent (reopened when dropped, or kept from an earlier start).
  Result<TorrentInfo> torrent(const InfoHash& hash);
  // The oldest link or file `lanto open` handed over, if one waits
  // ("magnet", "url" or "file" with its path).
  Result<std::optional<Source>> take_opening();
  Outcome save_progress(const Progress& progress);
  // An image's bytes: a plain GET of /img/<size><key>, without retries.
  Result<std::string> image(const std::string& size, const std::string& key);
  // The first `bytes` of a file's stream (fewer when the file is shorter).
  Result<std::string> stream_head(const InfoHash& hash, int file, int64_t bytes);

 private:
  template <typename T>
  static Result<T> decode(const nlohmann::json& j) {
    // The service writes an empty list as null.
    if constexpr (kIsList<T>)
      if (j.is_null()) return T{};
    try {
      return j.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return fail(std::string("decoding the answer: ") + e.what(), Kind::invalid);
    }
  }

  mutable std::mutex base_mu_;
  std::string base_;
  ApiTiming timing_;
  Context life_ = Context::background().with_cancel();
};

// Whether an error is, or wraps, a refused connection.
bool refused(const Error& e);

// The error a non-2xx answer carries: the service's {"error", "kind"} with
// its kind, else (a proxy's page, an older service) the status line and the
// body's start, of no kind (the general failure).
Error answer_error(const std::string& status_line, const std::string& body);

// The query forms, keys in sorted order.
std::string browse_form(TitleKind kind, const std::string& genre, const std::string& sort, int year,
                        int offset);
std::string choice_form(const Choice& c);

}  // namespace lanto::desktop

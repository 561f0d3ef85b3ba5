// Canned answers for one title's watch routes, laid over the real service
// by the relay: options, files, prefs, preload and tracks as a test wants
// them, every request kept.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "stage.hpp"

namespace lanto::desktop {

class CannedTitle {
 public:
  explicit CannedTitle(std::string id) : id_(std::move(id)) {}

  nlohmann::json options = {{"found", false}};
  nlohmann::json files = nlohmann::json::object();
  int options_status = 200;
  int files_status = 200;
  // Preload: this many polls report nothing yet, then bytes, then ready.
  int polls_before_bytes = 1;
  int polls_before_ready = 3;
  std::string preload_error;  // when set, every status carries it
  nlohmann::json tracks = nlohmann::json::array();

  // The answer hook for a Relay.
  bool answer(const http::Request& req, http::Response& res) {
    std::lock_guard g(mu_);
    std::string title = "/api/title/" + id_;
    if (req.path == title + "/options") {
      asked_options.push_back(req.query);
      res.status = options_status;
      res.body = options_status == 200 ? options.dump() : "options broken";
      return true;
    }
    if (req.path == title + "/files") {
      res.status = files_status;
      res.body = files_status == 200 ? files.dump() : "files broken";
      return true;
    }
    if (req.path == title + "/prefs") {
      prefs.push_back(req.body);
      res.body = "{}";
      return true;
    }
    if (req.path.starts_with("/api/preload/")) {
      if (req.method == "DELETE") {
        ++deletes;
        res.status = 204;
        return true;
      }
      ++polls;
      nlohmann::json s = {{"done", 0}, {"total", 1000}, {"ready", false}, {"peers", 1}};
      if (!preload_error.empty()) {
        s["error"] = preload_error;
        s["kind"] = "unavailable";
      }
      if (polls > polls_before_bytes) s["done"] = 400;
      if (polls > polls_before_ready) s["ready"] = true;
      res.body = s.dump();
      return true;
    }
    if (req.path.starts_with("/api/tracks/")) {
      res.body = tracks.dump();
      return true;
    }
    if (req.path == "/api/progress") {
      progress.push_back(req.body);
      return false;  // the service keeps it too
    }
    return false;
  }

  std::vector<std::string> asked_options, prefs, progress;
  std::atomic<int> polls{0}, deletes{0};

 private:
  std::mutex mu_;
  std::string id_;
};

// A film's options: two voices, one quality.
inline nlohmann::json film_options(nlohmann::json resume = nullptr) {
  nlohmann::json o = {{"kind", "movie"},
                      {"voices", {"Дубляж", "Dream Cast"}},
                      {"qualities", {"1080p"}},
                      {"seasons", nullptr},
                      {"selected", {{"voice", ""}, {"quality", ""}, {"season", 0}}},
                      {"picked", {{"voice", "Дубляж"}, {"quality", "1080p"}, {"season", 0}}},
                      {"found", true}};
  if (!resume.is_null()) {
    o["resume"] = resume;
    // Where the service says it resumes: past its first 30 s, unfinished.
    double at = resume.value("position", 0.0);
    o["resume_from"] = !resume.value("finished", false) && at >= 30 ? at : 0.0;
  }
  return o;
}

// A series' options: two seasons, two voices.
inline nlohmann::json series_options(nlohmann::json resume = nullptr) {
  nlohmann::json o = film_options(resume);
  o["kind"] = "tv";
  o["seasons"] = {1, 2};
  o["selected"]["season"] = 1;
  o["picked"]["season"] = 1;
  return o;
}

// The service's plan: the file Watch plays and the marks that are not
// "not started" ({file, state}).
inline nlohmann::json plan_json(int play, std::vector<std::pair<int, std::string>> marks = {}) {
  nlohmann::json m = nlohmann::json::array();
  for (auto& [file, state] : marks) m.push_back({{"file", file}, {"state", state}});
  return {{"play", play}, {"start", 0}, {"resumed", !marks.empty()}, {"marks", m}};
}

inline nlohmann::json series_files(const std::string& hash, const std::string& voice,
                                   nlohmann::json plan = plan_json(11)) {
  nlohmann::json eps = nlohmann::json::array();
  for (int e = 1; e <= 6; ++e)
    eps.push_back({{"id", 10 + e},
                   {"season", 1},
                   {"episode", e},
                   {"label", "s01e0" + std::to_string(e) + ".mkv"},
                   {"size", 734003200}});
  return {{"hash", hash},
          {"episodes", eps},
          {"extras", {{{"id", 30}, {"label", "Как снимали.mkv"}, {"size", 104857600}}}},
          {"choice", {{"voice", voice}, {"quality", "1080p"}, {"season", 1}}},
          {"plan", plan}};
}

inline nlohmann::json film_files(const std::string& hash) {
  return {{"hash", hash},
          {"movie", {{"id", 0}, {"label", "film.mkv"}, {"size", 2147483648}}},
          {"choice", {{"voice", "Дубляж"}, {"quality", "1080p"}, {"season", 0}}}};
}

inline nlohmann::json progress_json(int file, int episode, double position, bool finished,
                                    const std::string& hash) {
  return {{"title_id", "x"},    {"hash", hash},         {"file", file},     {"season", 1},
          {"episode", episode}, {"position", position}, {"duration", 2400}, {"finished", finished}};
}

}  // namespace lanto::desktop

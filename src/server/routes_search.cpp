// The plain tracker search.
#include <re2/re2.h>

#include "base/text.hpp"
#include "server/server.hpp"
#include "trackers/release.hpp"

namespace lanto {

namespace {

struct ReleasesResponse {
  std::vector<trackers::Release> releases;
  std::vector<std::string> failed;  // left out when empty
};

void write_json(JsonWriter& w, const ReleasesResponse& r) {
  w.begin_object().field("releases", r.releases);
  if (!r.failed.empty()) w.field("failed", r.failed);
  w.end_object();
}

}  // namespace

// Books, audio, soundtracks, games and software: never a film or a series.
const RE2& junk_pattern() {
  static const RE2 re(trackers::word_pattern(
      "pdf|epub|fb2|djvu|mobi|mp3|flac\\s*\\((?:tracks|image|log)|\\(score\\)|аудиокниг\\pL*|книг\\pL* \\d|ost|"
      "soundtrack|саундтрек\\pL*|дискографи\\pL*|repack|steam|gog|pc|dlcs?|v ?\\d+\\.\\d+\\pL?|portable|ru/multi"));
  return re;
}

void Server::search_routes(http::Router& r) {
  r.handle("GET", "/api/search", [this](http::Request& req, http::Response& res) {
    std::string q(text::trim(req.query_value("q")));
    if (q.empty()) return http::error(res, 400, "empty query");
    auto found = trackers_->Search(req.ctx, cfg_.trackers.Rutor, cfg_.trackers.NNM, q, "");
    ReleasesResponse out;
    out.failed = std::move(found.failed);
    for (auto& rel : found.releases) {
      if (!RE2::PartialMatch(rel.Title, junk_pattern())) out.releases.push_back(std::move(rel));
    }
    writeJSON(res, out);
  });
}

}  // namespace lanto

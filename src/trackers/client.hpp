// The tracker client: searches of RuTor and NNM-Club through their ordinary
// web pages, and magnet links of their releases.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/title_kind.hpp"
#include "trackers/release.hpp"
#include "trackers/source.hpp"

namespace lanto::trackers {

struct Sites {
  std::string rutor = "https://rutor.info";
  std::string nnm = "https://nnmclub.to";
  // The given bases (config.toml's rutor_url and nnm_url), each replaced by
  // LANTO_RUTOR_URL or LANTO_NNM_URL when set (tests).
  static Sites with_env(Sites configured);
  static Sites from_env() { return with_env(Sites{}); }
  bool operator==(const Sites&) const = default;
};

struct SearchResult {
  std::vector<Release> releases;    // by seeders, highest first
  std::vector<std::string> failed;  // names of trackers that failed
};

class Client {
 public:
  explicit Client(Sites sites = Sites::from_env(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(20))
      : sites_(std::move(sites)), timeout_(timeout) {}

  // Both switched-on trackers side by side; a failing tracker is only named.
  // A kind narrows the search to its sections and categories; none searches all.
  SearchResult search(const Context& ctx, bool rutor, bool nnm, const std::string& query,
                      std::optional<TitleKind> kind) const;
  // The magnet link of a source: the link itself, or the one on an NNM-Club topic page.
  Result<std::string> magnet(const Context& ctx, const Source& source) const;

  // The bases searched from now on (a mirror set while the service runs).
  void set_sites(Sites sites);
  Sites sites() const;
  // This client's own proxy ("" for none) instead of the process's.
  void set_proxy(std::string url) { proxy_ = std::move(url); }

  // One request: the body of a 200 answer, else "<host>: <status line>".
  Result<std::string> get(const Context& ctx, const std::string& method, const std::string& url,
                          const std::string& form = "") const;
  Result<std::vector<Release>> search_rutor(const Context& ctx, const std::string& query,
                                            std::optional<TitleKind> kind) const;
  Result<std::vector<Release>> rutor_section(const Context& ctx, const std::string& query,
                                             int section) const;
  Result<std::vector<Release>> search_nnm(const Context& ctx, const std::string& query,
                                          std::optional<TitleKind> kind) const;
  Result<std::string> nnm_magnet(const Context& ctx, const std::string& topic) const;

 private:
  mutable std::mutex mu_;  // sites_
  Sites sites_;
  std::optional<std::string> proxy_;  // set once, before the first request
  std::chrono::milliseconds timeout_;
};

std::vector<Release> parse_rutor(std::string_view html);
std::vector<Release> parse_nnm(std::string_view utf8_html);
// The rows of the tracker's search page (with or without results); nothing
// when the page is not one: a login page, a block notice or another site a
// mirror gave instead.
std::optional<std::vector<Release>> read_rutor_search(std::string_view html);
std::optional<std::vector<Release>> read_nnm_search(std::string_view utf8_html);
// The magnet link on an NNM-Club topic page (UTF-8), if it has one.
std::optional<std::string> parse_nnm_topic(std::string_view utf8_html);
// "1,46 GB" -> 1567663063; nothing when the text is not a number and a unit.
std::optional<int64_t> parse_size(std::string_view text);
// The RuTor sections searched for a title kind, in order.
std::vector<int> rutor_sections(std::optional<TitleKind> kind);
std::string rutor_section_name(int section);

}  // namespace lanto::trackers

// RuTor and NNM-Club stood in for by in-process sites: RuTor lists the rows
// given for a query (in every section searched), NNM-Club answers or fails.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/testkit.hpp"

namespace lanto::testkit {

struct FakeRow {
  std::string title;
  std::string hash;  // 40 hex digits
  int seeders = 10;
  std::string magnet;  // when set, the link itself (with its trackers)
};

inline std::string rutor_page(const std::vector<FakeRow>& rows) {
  std::string body = "<html><body><div id=\"index\"><table>";
  int n = 0;
  for (const auto& r : rows) {
    std::string link = r.magnet.empty() ? "magnet:?xt=urn:btih:" + r.hash : r.magnet;
    std::string escaped;
    for (char c : link) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    body += "<tr class=\"gai\"><td><a href=\"" + escaped + "\">m</a><a href=\"/torrent/" +
            std::to_string(++n) + "/x\">" + r.title +
            "</a></td><td>1.5 GB</td><td><span class=\"green\">" + std::to_string(r.seeders) +
            "</span><span class=\"red\">0</span></td></tr>";
  }
  return body + "</table></div></body></html>";
}

class FakeTrackers {
 public:
  FakeTrackers() = default;
  // Rows RuTor lists for one query (the text as searched).
  void rows(const std::string& query, std::vector<FakeRow> r) {
    std::lock_guard g(mu_);
    rows_[query] = std::move(r);
  }
  void nnm_fails(bool f) { nnm_fails_ = f; }
  int rutor_requests() const { return rutor_requests_; }

  std::string rutor_url() const { return rutor_.url(); }
  std::string nnm_url() const { return nnm_.url(); }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<FakeRow>> rows_;
  std::atomic<bool> nnm_fails_{false};
  std::atomic<int> rutor_requests_{0};
  // /search/0/<section>/100/0/<query>
  FakeSite rutor_{[this](http::Request& req, http::Response& res) {
    ++rutor_requests_;
    std::string query =
        text::percent_decode(req.path.substr(req.path.rfind('/') + 1), false).value_or("");
    std::lock_guard g(mu_);
    auto it = rows_.find(query);
    res.headers.set("Content-Type", "text/html; charset=utf-8");
    res.body = rutor_page(it == rows_.end() ? std::vector<FakeRow>{} : it->second);
  }};
  FakeSite nnm_{[this](http::Request&, http::Response& res) {
    if (nnm_fails_) return http::error(res, 503, "down");
    res.headers.set("Content-Type", "text/html; charset=windows-1251");
    res.body = "<html><body><table class=\"forumline tablesorter\"></table></body></html>";
  }};
};

// Points the tracker client of servers made in this scope at the fakes.
struct UseFakeTrackers {
  explicit UseFakeTrackers(const FakeTrackers& f)
      : rutor("LANTO_RUTOR_URL", f.rutor_url()), nnm("LANTO_NNM_URL", f.nnm_url()) {}
  ScopedEnv rutor, nnm;
};

}  // namespace lanto::testkit

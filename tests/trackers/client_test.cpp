// The tracker client against fake RuTor and NNM-Club sites on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "http/server.hpp"
#include "testkit/fake_site.hpp"
#include "testkit/testkit.hpp"
#include "trackers/client.hpp"
#include "trackers/cp1251.hpp"

namespace lanto::trackers {

using namespace std::chrono_literals;

std::string fixture(const std::string& name) {
  std::ifstream f(std::string(LANTO_TRACKER_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using testkit::FakeSite;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_sink([this](log::Level, const std::string& line) {
      std::lock_guard g(mu_);
      logs_.push_back(line);
    });
  }
  void TearDown() override { log::set_sink(nullptr); }

  // RuTor: sections listed in `fail` answer 500, those in `slow` hang.
  std::unique_ptr<FakeSite> rutor(std::set<int> fail = {}, std::set<int> slow = {}) {
    return std::make_unique<FakeSite>([=, this](http::Request& req, http::Response& res) {
      ++requests_;
      int section = std::atoi(req.path.substr(std::string("/search/0/").size()).c_str());
      {
        std::lock_guard g(mu_);
        paths_.push_back(req.path);
        agents_.push_back(std::string(req.headers.get("User-Agent")));
      }
      if (slow.count(section)) {
        req.ctx.sleep_for(10s);
        return;
      }
      if (fail.count(section)) return http::error(res, 500, "boom");
      res.headers.set("Content-Type", "text/html; charset=utf-8");
      res.body = section == 1 ? fixture("rutor_search.html")
                              : "<html><body><div id=\"index\">nothing</div></body></html>";
    });
  }
  std::unique_ptr<FakeSite> nnm(int status = 200) {
    return std::make_unique<FakeSite>([=, this](http::Request& req, http::Response& res) {
      ++requests_;
      if (req.path == "/forum/tracker.php") {
        std::lock_guard g(mu_);
        forms_.push_back(req.body);
        content_types_.push_back(std::string(req.headers.get("Content-Type")));
      }
      if (status != 200) {
        res.status = status;
        res.body = "down";
        return;
      }
      res.headers.set("Content-Type", "text/html; charset=windows-1251");
      if (req.path == "/forum/tracker.php")
        res.body = fixture("nnm_search.html");
      else if (req.query == "t=1500001")
        res.body = fixture("nnm_topic.html");
      else
        res.body = fixture("nnm_topic_no_magnet.html");
    });
  }

  std::mutex mu_;
  std::vector<std::string> logs_, paths_, agents_, forms_, content_types_;
  std::atomic<int> requests_{0};
};

TEST_F(ClientTest, BothOffMakesNoRequest) {
  auto r = rutor();
  auto n = nnm();
  Client c({r->url(), n->url()});
  auto res = c.search(Context::background(), false, false, "Аватар", std::nullopt);
  EXPECT_TRUE(res.releases.empty());
  EXPECT_TRUE(res.failed.empty());
  EXPECT_EQ(requests_, 0);
}

TEST_F(ClientTest, SearchReadsBothSitesAndSortsBySeeders) {
  auto r = rutor();
  auto n = nnm();
  Client c({r->url(), n->url()});
  auto res = c.search(Context::background(), true, true, "Аватар 2009", TitleKind::movie);
  EXPECT_TRUE(res.failed.empty());
  std::vector<std::string> got;
  for (const Release& rel : res.releases)
    got.push_back(rel.tracker + "|" + rel.title + "|" + std::to_string(rel.seeders));
  // RuTor rows without a magnet, a title or a size are skipped; NNM-Club keeps
  // film categories only for "movie" (the audiobook and series rows go).
  ASSERT_EQ(res.releases.size(), 5u) << ::testing::PrintToString(got);
  EXPECT_EQ(res.releases[0].seeders, 12);
  EXPECT_EQ(res.releases[3].seeders, 7);
  EXPECT_EQ(res.releases[4].seeders, 0);
  const Release* avatar = nullptr;
  for (const Release& rel : res.releases) {
    if (rel.tracker == "RuTor" && rel.seeders == 12 && rel.size == 1567663063) avatar = &rel;
  }
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->title, "Аватар / Avatar (2009) BDRip 1080p | D, P, L1 | Лицензия");
  EXPECT_EQ(avatar->category, "Зарубежные фильмы");
  EXPECT_EQ(avatar->leechers, 3);
  EXPECT_EQ(avatar->source.kind, SourceKind::magnet);
  EXPECT_EQ(avatar->source.value,
            "magnet:?xt=urn:btih:1111111111111111111111111111111111111111&dn=avatar");
  EXPECT_EQ(avatar->info.quality, "1080p");
  EXPECT_EQ(avatar->info.voice,
            (std::vector<std::string>{"Дубляж", "Многоголосый", "Любительский"}));
  // The sections for "movie", each with the query as a path segment.
  std::lock_guard g(mu_);
  std::sort(paths_.begin(), paths_.end());
  EXPECT_EQ(paths_, (std::vector<std::string>{
                        "/search/0/1/100/0/%D0%90%D0%B2%D0%B0%D1%82%D0%B0%D1%80%202009",
                        "/search/0/12/100/0/%D0%90%D0%B2%D0%B0%D1%82%D0%B0%D1%80%202009",
                        "/search/0/5/100/0/%D0%90%D0%B2%D0%B0%D1%82%D0%B0%D1%80%202009",
                        "/search/0/7/100/0/%D0%90%D0%B2%D0%B0%D1%82%D0%B0%D1%80%202009"}));
  for (const auto& a : agents_) EXPECT_TRUE(a.starts_with("Mozilla/5.0 (X11; Linux x86_64)")) << a;
  // The NNM-Club form byte for byte: Windows-1251, "+" for a blank, upper-case hex.
  ASSERT_EQ(forms_.size(), 1u);
  EXPECT_EQ(forms_[0],
            "f[]=-1&o=10&s=2&tm=-1&shf=1&sha=1&ta=-1&sns=-1&sds=-1&nm=%C0%E2%E0%F2%E0%F0+2009&"
            "submit=%CF%EE%E8%F1%EA");
  EXPECT_EQ(content_types_[0], "application/x-www-form-urlencoded");
}

TEST_F(ClientTest, NnmCategoryFiltersPerKind) {
  auto r = rutor({1, 4, 5, 6, 7, 10, 12, 16, 17});
  auto n = nnm();
  Client c({r->url(), n->url()});
  auto titles = [&](const std::string& kind) {
    std::vector<std::string> out;
    auto found = c.search_nnm(Context::background(), "Аватар", parse_title_kind(kind));
    EXPECT_TRUE(found);
    for (const Release& rel : *found) out.push_back(rel.category);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(titles(""), (V{"Зарубежные фильмы (HD)", "Зарубежные сериалы", "Аниме (HD)"}));
  // "HD" is a film word: an anime forum named "(HD)" passes the film filter.
  EXPECT_EQ(titles("movie"), (V{"Зарубежные фильмы (HD)", "Аниме (HD)"}));
  EXPECT_EQ(titles("tv"), (V{"Зарубежные сериалы"}));
  EXPECT_EQ(titles("anime"), (V{"Аниме (HD)"}));
  EXPECT_EQ(titles("other"), (V{"Зарубежные фильмы (HD)", "Зарубежные сериалы", "Аниме (HD)"}));
  auto found = c.search_nnm(Context::background(), "Аватар", std::nullopt);
  ASSERT_TRUE(found);
  const auto& all = *found;
  EXPECT_EQ(all[0].size, 2147483648LL);
  EXPECT_EQ(all[0].source.value, "1500001");
  EXPECT_EQ(all[0].title, "Аватар / Avatar (2009) BDRip 1080p | Лицензия");
  EXPECT_EQ(all[2].seeders, 0) << "\"-\" reads as 0";
}

TEST_F(ClientTest, FailingTrackersAreNamedNotFatal) {
  auto r = rutor();
  auto down = nnm(503);
  Client c({r->url(), down->url()});
  auto res = c.search(Context::background(), true, true, "Аватар", TitleKind::movie);
  EXPECT_EQ(res.failed, std::vector<std::string>{"NNM-Club"});
  EXPECT_EQ(res.releases.size(), 3u);
  std::lock_guard g(mu_);
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_NE(logs_[0].find("level=WARN msg=search tracker=NNM-Club err=\"127.0.0.1:"),
            std::string::npos)
      << logs_[0];
  EXPECT_NE(logs_[0].find(": 503 Service Unavailable\""), std::string::npos) << logs_[0];
}

TEST_F(ClientTest, RutorSectionsFailQuietlyUnlessAllDo) {
  {
    // Section 5 hangs past the time-out and 7 fails, while 1 answers.
    auto r = rutor({7}, {5});
    Client c({r->url(), "http://127.0.0.1:1"}, 300ms);
    auto got = c.search_rutor(Context::background(), "Аватар", TitleKind::movie);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), 3u);
  }
  {
    auto r = rutor({1, 5, 7, 12});
    Client c({r->url(), "http://127.0.0.1:1"});
    auto res = c.search(Context::background(), true, false, "Аватар", TitleKind::movie);
    EXPECT_EQ(res.failed, std::vector<std::string>{"RuTor"});
    EXPECT_TRUE(res.releases.empty());
    auto direct = c.search_rutor(Context::background(), "Аватар", TitleKind::movie);
    ASSERT_FALSE(direct);
    EXPECT_NE(direct.error().text().find(": 500 Internal Server Error"), std::string::npos)
        << direct.error().text();
  }
}

TEST_F(ClientTest, TrackerThatNeverAnswersEndsAtTheDeadlineAsFailed) {
  auto r = rutor();
  FakeSite hangs([](http::Request& req, http::Response&) { req.ctx.sleep_for(10s); });
  Client c({r->url(), hangs.url()}, 300ms);
  auto started = std::chrono::steady_clock::now();
  auto res = c.search(Context::background(), true, true, "Аватар", TitleKind::movie);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(res.failed, std::vector<std::string>{"NNM-Club"});
  EXPECT_EQ(res.releases.size(), 3u) << "RuTor's releases still come";
  EXPECT_LT(took, 3s) << "the search waits for the deadline, not for the tracker";
}

TEST_F(ClientTest, AProxyThatNeverAnswersEndsTheSearchAtItsDeadline) {
  testkit::SilentPort proxy;
  // Loopback is reached directly: the trackers stand elsewhere.
  Client c({"http://192.0.2.10", "http://192.0.2.11"}, 500ms);
  c.set_proxy("socks5h://127.0.0.1:" + std::to_string(proxy.port()));
  auto started = std::chrono::steady_clock::now();
  auto res = c.search(Context::background(), true, true, "Аватар", TitleKind::movie);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(res.releases.empty());
  EXPECT_EQ(res.failed.size(), 2u);
  EXPECT_LT(took, 3s) << "the search ends at its deadline";
}

TEST_F(ClientTest, EqualSeedersKeepTheOrderTrackersFinished) {
  // RuTor answers late; its 12-seeder releases come after NNM-Club's.
  FakeSite slow([](http::Request& req, http::Response& res) {
    req.ctx.sleep_for(300ms);
    if (req.path.starts_with("/search/0/1/")) res.body = fixture("rutor_search.html");
  });
  auto n = nnm();
  Client c({slow.url(), n->url()});
  auto res = c.search(Context::background(), true, true, "Аватар", TitleKind::movie);
  ASSERT_GE(res.releases.size(), 3u);
  EXPECT_EQ(res.releases[0].tracker, "NNM-Club");
  EXPECT_EQ(res.releases[0].seeders, 12);
  EXPECT_EQ(res.releases[1].tracker, "RuTor");
  EXPECT_EQ(res.releases[1].seeders, 12);
}

TEST_F(ClientTest, Magnets) {
  auto n = nnm();
  Client c({"http://127.0.0.1:1", n->url()});
  EXPECT_EQ(
      c.magnet(Context::background(), {SourceKind::magnet, "magnet:?xt=urn:btih:abc"}).value(),
      "magnet:?xt=urn:btih:abc");
  EXPECT_EQ(requests_, 0) << "a magnet needs no request";
  auto topic = c.magnet(Context::background(), {SourceKind::nnm_topic, "1500001"});
  ASSERT_TRUE(topic) << topic.error().text();
  EXPECT_EQ(*topic,
            "magnet:?xt=urn:btih:6666666666666666666666666666666666666666&tr=http%3A%2F%2Fbt.nnm-"
            "club.info%3A2710%2Fann");
  auto none = c.magnet(Context::background(), {SourceKind::nnm_topic, "42"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no magnet on NNM-Club topic 42");
  auto odd = parse_source_kind("torrent\"file");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(), "unknown source kind \"torrent\\\"file\"");
}

TEST(ParseSize, Table) {
  struct Case {
    std::string text;
    int64_t bytes;
    bool ok;
  };
  const Case cases[] = {
      {"1,46 GB", 1567663063, true},
      {"700 mb", 734003200, true},
      {"700 MB", 734003200, true},
      {"1.5GB", 0, false},
      {"1 024 MB", 0, false},
      {"2\xC2\xA0TB", 2199023255552, true},
      {"12 B", 12, true},
      {"3 KB", 3072, true},
      {"abc GB", 0, false},
      {"1.5 PB", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    auto bytes = parse_size(c.text);
    EXPECT_EQ(bytes.has_value(), c.ok) << c.text;
    EXPECT_EQ(bytes.value_or(0), c.bytes) << c.text;
  }
}

TEST(Cp1251, RoundTripAndForm) {
  EXPECT_EQ(cp1251("Поиск"), "%CF%EE%E8%F1%EA");
  EXPECT_EQ(cp1251("Ёжик в тумане-2.0_~"), "%A8%E6%E8%EA+%E2+%F2%F3%EC%E0%ED%E5-2.0_~");
  EXPECT_EQ(cp1251("a&b=c"), "a%26b%3Dc");
  EXPECT_EQ(cp1251("Pokémon ō"), "Pok+mon++") << "letters the code page lacks become blanks";
  EXPECT_EQ(cp1251_to_utf8(utf8_to_cp1251("Привет, «мир» №1 — ёлка")), "Привет, «мир» №1 — ёлка");
}

}  // namespace lanto::trackers

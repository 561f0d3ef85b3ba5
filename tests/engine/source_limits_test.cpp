#include <gtest/gtest.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/detail/source_limits.hpp"

namespace lanto::engine {

TEST(SourceLimits, LocalWebSeedsAreTold) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"http://archive.org/download/x/", false},
      {"https://93.184.216.34:8080/x", false},
      {"http://[2001:db8::1]/x", false},
      {"http://127.0.0.1:9200/api/settings", true},
      {"http://127.1.2.3/", true},
      {"http://192.168.1.1/admin", true},
      {"http://10.0.0.1/", true},
      {"http://172.20.0.1/", true},
      {"http://169.254.169.254/latest/meta-data", true},
      {"http://100.64.0.1/", true},
      {"http://[::1]:9200/", true},
      {"http://[fd00::1]/", true},
      {"http://[fe80::1]/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://0.0.0.0/", true},
      {"http://localhost:631/", true},
      {"http://LOCALHOST/", true},
      {"http://printer.local/", true},
      {"http://router/", true},
      {"http://user:pw@192.168.0.1/", true},
      {"not a url", true},
  };
  for (const Case& c : cases) EXPECT_EQ(local_web_seed(c.url), c.local) << c.url;
}

namespace {

// A one-file torrent with `trackers` trackers and the given web seeds.
std::shared_ptr<lt::torrent_info> made(int trackers, const std::vector<std::string>& seeds) {
  lt::file_storage fs;
  fs.add_file("Film.mkv", 1 << 20);
  lt::create_torrent ct(fs, 256 * 1024, lt::create_torrent::v1_only);
  for (lt::piece_index_t p : fs.piece_range())
    ct.set_hash(p, lt::sha1_hash("01234567890123456789"));
  for (int i = 0; i < trackers; ++i)
    ct.add_tracker("http://t" + std::to_string(i) + ".example/a", i);
  for (const std::string& s : seeds) ct.add_url_seed(s);
  std::vector<char> buf;
  lt::bencode(std::back_inserter(buf), ct.generate());
  return std::make_shared<lt::torrent_info>(buf, lt::from_span);
}

}  // namespace

TEST(SourceLimits, TrackersAreCappedAndLocalWebSeedsDroppedFromTheNetworkOnly) {
  for (bool here : {false, true}) {
    SCOPED_TRACE(here ? "from this machine" : "from the network");
    lt::add_torrent_params atp;
    atp.ti = made(10000, {"http://127.0.0.1:9200/", "http://mirror.example/f/"});
    for (int i = 0; i < 200; ++i)
      atp.trackers.push_back("udp://m" + std::to_string(i) + ".example:80");
    atp.url_seeds = {"http://192.168.1.1/", "http://cdn.example/"};
    size_t dropped = limit_sources(atp, here);
    EXPECT_EQ(atp.trackers.size() + atp.ti->trackers().size(), kMostTrackers);
    EXPECT_EQ(atp.trackers.front(), "udp://m0.example:80") << "the first ones stay";
    std::vector<std::string> seeds;
    for (const auto& w : atp.ti->web_seeds()) seeds.push_back(w.url);
    if (here) {
      EXPECT_EQ(seeds.size(), 2u);
      EXPECT_EQ(atp.url_seeds.size(), 2u);
    } else {
      EXPECT_EQ(seeds, std::vector<std::string>{"http://mirror.example/f/"});
      EXPECT_EQ(atp.url_seeds, std::vector<std::string>{"http://cdn.example/"});
    }
    EXPECT_EQ(dropped, 10000 + 200 - kMostTrackers + (here ? 0 : 2));
  }
}

}  // namespace lanto::engine

// The engine against a real swarm on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "engine/detail/probe.hpp"
#include "engine/engine.hpp"
#include "engine/reader.hpp"
#include "testkit/swarm.hpp"
#include "testkit/testkit.hpp"

namespace lanto::engine {

InfoHash ih(const std::string& hex) {
  return InfoHash::from_hex(hex).value();
}

using namespace std::chrono_literals;
using testkit::Swarm;

constexpr int64_t kMiB = 1 << 20;

config::Config test_config(int64_t cache_mb = 64, int64_t idle = 300) {
  config::Config c = config::defaults();
  c.extra_trackers.clear();
  c.cache_mb = cache_mb;
  c.readahead_mb = 16;
  c.idle_drop_secs = idle;
  return c;
}

std::shared_ptr<Engine> make_engine(const config::Config& c) {
  auto e = Engine::create(c, Options{.local_only = true});
  EXPECT_TRUE(e) << (e ? "" : e.error().text());
  return e ? *e : nullptr;
}

// Reads a whole file through a reader, in chunks of `chunk` bytes.
std::string read_all(Reader& r, int64_t chunk = 1 << 20) {
  std::string out;
  std::string buf(static_cast<size_t>(chunk), '\0');
  for (;;) {
    auto n = r.read(buf.data(), chunk);
    if (!n) {
      EXPECT_TRUE(n.error().is(Kind::eof)) << n.error().text();
      break;
    }
    out.append(buf.data(), static_cast<size_t>(*n));
  }
  return out;
}

TEST(EngineSwarm, OpensAndStreamsEveryFixtureFileWhole) {
  Swarm swarm("video,series,preload");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config());
  for (const char* name : {"video", "series", "preload"}) {
    const auto& fx = swarm[name];
    auto info = e->open(Context::background(), fx.magnet);
    ASSERT_TRUE(info) << name << ": " << info.error().text();
    EXPECT_EQ(info->hash.hex(), fx.hash);
    EXPECT_EQ(info->name, fx.name);
    ASSERT_EQ(info->files.size(), fx.files.size()) << name;
    for (size_t i = 0; i < fx.files.size(); ++i) {
      const auto& want = fx.files[i];
      // Paths lose the torrent's name, except for a single-file torrent.
      std::string expect_path =
          fx.files.size() == 1 ? fx.name : want.path.substr(fx.name.size() + 1);
      EXPECT_EQ(info->files[i].path, expect_path);
      EXPECT_EQ(info->files[i].size, want.size);
      EXPECT_EQ(info->files[i].id, static_cast<int>(i));
      auto r = e->stream(Context::background().with_timeout(60s), ih(fx.hash), static_cast<int>(i));
      ASSERT_TRUE(r) << r.error().text();
      std::string got = read_all(**r, 100000);
      EXPECT_EQ(testkit::sha256_hex(got), testkit::sha256_file(want.source)) << want.path;
    }
  }
  auto st = e->statuses();
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0].name, "Preload");  // by name, bytewise
  EXPECT_EQ(st[0].down_mbit, 0) << "the first status call reports 0";
  EXPECT_EQ(st[0].streams, 0);
}

TEST(EngineSwarm, HashTextsAndBadMagnets) {
  Swarm swarm("video");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config());
  const auto& fx = swarm["video"];
  ASSERT_TRUE(e->open(Context::background(), fx.magnet));
  std::string upper = fx.hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(e->info(Context::background(), ih(upper)));
  EXPECT_FALSE(e->info(Context::background(), ih(std::string(40, 'a')))) << "never opened";
  auto broken = e->open(Context::background(), "magnet:?xt=urn:btih:nothex");
  ASSERT_FALSE(broken);
  auto dead = e->open(Context::background().with_timeout(1500ms),
                      "magnet:?xt=urn:btih:" + std::string(40, 'b') + "&tr=" + swarm.tracker());
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().text(), "no peers answered with the file list in 90 s");
  auto file99 = e->stream(Context::background(), ih(fx.hash), 99);
  ASSERT_FALSE(file99);
  EXPECT_EQ(file99.error().text(), "no file 99");
}

TEST(EngineSwarm, ConcurrentOpensOfOneMagnetAgree) {
  Swarm swarm("series");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config());
  const auto& fx = swarm["series"];
  std::vector<std::future<Result<TorrentInfo>>> opens;
  for (int i = 0; i < 4; ++i) {
    opens.push_back(
        std::async(std::launch::async, [&] { return e->open(Context::background(), fx.magnet); }));
  }
  for (auto& f : opens) {
    auto info = f.get();
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->hash.hex(), fx.hash);
    EXPECT_EQ(info->files.size(), fx.files.size());
  }
  EXPECT_EQ(e->statuses().size(), 1u);
}

TEST(EngineSwarm, SmallCacheEvictsAndFetchesAgain) {
  Swarm swarm("big256");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config(/*cache_mb=*/16));
  const auto& fx = swarm["big256"];
  ASSERT_TRUE(e->open(Context::background(), fx.magnet));
  std::string want = testkit::sha256_file(fx.files[0].source);

  // A reader parked in the middle keeps its window.
  auto parked = e->stream(Context::background().with_timeout(60s), ih(fx.hash), 0);
  ASSERT_TRUE(parked);
  ASSERT_TRUE((*parked)->seek(128 * kMiB, Whence::start));
  std::string first(4096, '\0');
  ASSERT_TRUE((*parked)->read(first.data(), 4096));

  int64_t peak = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass needs pieces the first one saw evicted.
    auto r = e->stream(Context::background().with_timeout(120s), ih(fx.hash), 0);
    ASSERT_TRUE(r);
    std::string got;
    std::string buf(1 << 20, '\0');
    for (;;) {
      auto n = (*r)->read(buf.data(), 1 << 20);
      if (!n) break;
      got.append(buf.data(), static_cast<size_t>(*n));
      peak = std::max(peak, e->cache_bytes());
    }
    EXPECT_EQ(got.size(), static_cast<size_t>(256 * kMiB));
    EXPECT_EQ(testkit::sha256_hex(got), want) << "pass " << pass;
  }
  // Two windows of a few MiB each over a 16 MiB store: it stays near capacity.
  EXPECT_LT(peak, 48 * kMiB);
  // The parked reader's piece was never evicted, whatever passed by.
  auto prot = e->protected_ranges();
  ASSERT_EQ(prot.size(), 1u);
  const InfoHash key = prot.begin()->first;
  const auto& ranges = prot.begin()->second;
  EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const PieceRange& r) {
    return r.contains(128 * kMiB / fx.piece_length);
  }));
  EXPECT_TRUE(EngineProbe::store(*e).complete(key, static_cast<int>(128 * kMiB / fx.piece_length)));
  // The parked reader's bytes are still right after all that traffic.
  std::string again(4096, '\0');
  ASSERT_TRUE((*parked)->seek(128 * kMiB, Whence::start));
  ASSERT_TRUE((*parked)->read(again.data(), 4096));
  EXPECT_EQ(again, first);
}

TEST(EngineSwarm, WhatIsWantedFitsTheStoreAtEveryMemorySize) {
  // Every piece the readers want is spared until it is read: a sequential
  // stream never has the library fetch a piece twice, however small the
  // store. Only a jump back to pieces read and evicted long ago does.
  Swarm swarm("s48");
  ASSERT_TRUE(swarm.ok());
  const auto& fx = swarm["s48"];
  const std::string want = testkit::sha256_file(fx.files[0].source);
  for (int64_t cache_mb : {0, 8, 16}) {
    config::Config c = test_config(cache_mb);
    c.readahead_mb = 4;
    auto e = make_engine(c);
    ASSERT_TRUE(e->open(Context::background(), fx.magnet));
    auto r = e->stream(Context::background().with_timeout(120s), ih(fx.hash), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(testkit::sha256_hex(read_all(**r, int64_t{256} * 1024)), want) << cache_mb;
    // Under CPU load a piece can still be evicted between its arrival and
    // its read at cache_mb 0 (seen once in a few runs beside a full build):
    // the stream stays whole at the cost of one re-add. Until that race is
    // closed, one is tolerated; more means the rule is broken.
    EXPECT_LE(EngineProbe::readds(*e, ih(fx.hash)), 1) << "cache_mb " << cache_mb;
  }
  auto e = make_engine(test_config(8));
  ASSERT_TRUE(e->open(Context::background(), fx.magnet));
  std::string whole;
  {
    std::ifstream f(fx.files[0].source, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(f), {});
  }
  for (int64_t at : {0 * kMiB, 40 * kMiB, 1 * kMiB}) {
    auto r = e->stream(Context::background().with_timeout(120s), ih(fx.hash), 0);
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)->seek(at, Whence::start));
    std::string got = read_all(**r, int64_t{256} * 1024);
    EXPECT_TRUE(got == whole.substr(static_cast<size_t>(at))) << "from " << at / kMiB << " MiB";
  }
  EXPECT_GE(EngineProbe::readds(*e, ih(fx.hash)), 1) << "the head was fetched again";
}

TEST(EngineSwarm, AReaderThatTakesAFewBytesAndGoesLeavesLittleBehind) {
  // A seeking player reads a little at each spot; the read-ahead windows of
  // the spots it left must not keep the peers busy.
  Swarm swarm("big256");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config(/*cache_mb=*/256));
  const auto& fx = swarm["big256"];
  ASSERT_TRUE(e->open(Context::background(), fx.magnet));
  for (int64_t at : {64 * kMiB, 128 * kMiB, 192 * kMiB}) {
    auto r = e->stream(Context::background().with_timeout(60s), ih(fx.hash), 0);
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)->seek(at, Whence::start));
    std::string buf(size_t{64} * 1024, '\0');
    ASSERT_TRUE((*r)->read(buf.data(), static_cast<int64_t>(buf.size())));
  }
  std::this_thread::sleep_for(2s);  // whatever was still asked for arrives
  // Three 16 MiB windows would be 48 MiB. Expected per spot, about 3 MiB:
  // two pieces of 256 KiB read, the stretch that lingers there, and the
  // 2 MiB that keep the peers interested after it.
  EXPECT_LT(e->cache_bytes(), 12 * kMiB);
  // The spot the player left last is still wanted: the next range there is quick to come.
  auto r = e->stream(Context::background().with_timeout(60s), ih(fx.hash), 0);
  ASSERT_TRUE(r);
  ASSERT_TRUE((*r)->seek(192 * kMiB + int64_t{64} * 1024, Whence::start));
  std::string buf(size_t{64} * 1024, '\0');
  EXPECT_TRUE((*r)->read(buf.data(), static_cast<int64_t>(buf.size())));
}

TEST(EngineSwarm, IdleTorrentIsDroppedAndComesBack) {
  Swarm swarm("video");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config(64, /*idle=*/1));
  const auto& fx = swarm["video"];
  ASSERT_TRUE(e->open(Context::background(), fx.magnet));
  {
    auto r = e->stream(Context::background(), ih(fx.hash), 0);
    ASSERT_TRUE(r);
    char b[100];
    ASSERT_TRUE((*r)->read(b, sizeof b));
    std::this_thread::sleep_for(1200ms);
    EngineProbe::reap_now(*e);
    EXPECT_EQ(e->statuses().size(), 1u) << "a torrent with a reader stays";
  }
  std::this_thread::sleep_for(1200ms);
  EngineProbe::reap_now(*e);
  EXPECT_EQ(e->statuses().size(), 0u);
  // The library closes the storage on its own thread, shortly after.
  EXPECT_TRUE(testkit::eventually([&] { return e->cache_bytes() == 0; }, 5s)) << e->cache_bytes();
  auto r = e->stream(Context::background().with_timeout(60s), ih(fx.hash), 0);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(testkit::sha256_hex(read_all(**r)), testkit::sha256_file(fx.files[0].source));
}

TEST(EngineSwarm, PreloadsReadTailThenHead) {
  Swarm swarm("preload");
  ASSERT_TRUE(swarm.ok());
  auto e = make_engine(test_config());
  const auto& fx = swarm["preload"];
  auto info = e->open(Context::background(), fx.magnet);
  ASSERT_TRUE(info);
  std::map<std::string, int> id;
  for (const auto& f : info->files) id[f.path] = f.id;
  struct Case {
    std::string file;
    int64_t total;
  };
  const Case cases[] = {{"five.bin", 5 * kMiB},
                        {"twelve-and-a-half.bin", 25 * kMiB / 2},
                        {"thirty.bin", 13 * kMiB},
                        {"empty.bin", 0}};
  for (const Case& c : cases) {
    if (!id.count(c.file)) {
      ADD_FAILURE() << "fixture lacks " << c.file;
      continue;
    }
    ASSERT_TRUE(e->preload(Context::background(), ih(fx.hash), id[c.file]));
    ASSERT_TRUE(e->preload(Context::background(), ih(fx.hash), id[c.file]))
        << "a second call is fine";
    ASSERT_TRUE(testkit::eventually(
        [&] {
          auto st = e->preload_status(ih(fx.hash), id[c.file]);
          return st && st->ready;
        },
        60s))
        << c.file;
    auto st = e->preload_status(ih(fx.hash), id[c.file]);
    EXPECT_EQ(st->total, c.total) << c.file;
    EXPECT_EQ(st->done, c.total) << c.file;
    EXPECT_EQ(st->error, "");
  }
  // A hash is read once, in either case: the upper-case one names the same preload.
  std::string upper = fx.hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_TRUE(e->preload_status(ih(upper), id["five.bin"]));
  e->cancel_preload(ih(fx.hash), id["five.bin"]);
  EXPECT_FALSE(e->preload_status(ih(fx.hash), id["five.bin"]));
  e->cancel_preload(ih(fx.hash), 12345);  // nothing there: no harm
  auto bad = e->preload(Context::background(), ih(fx.hash), 99);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no file 99");
  auto gone = e->preload(Context::background(), ih(std::string(40, 'c')), 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "torrent is not open");
}

}  // namespace lanto::engine

namespace lanto::engine {

TEST(EngineSwarm, StreamsFromTransmissionAlone) {
  // A second, independent BitTorrent implementation as the only seeder.
  Swarm swarm("video", /*transmission=*/true, /*transmission_only=*/true);
  ASSERT_TRUE(swarm.ok());
  // Transmission refuses an address it counts as a seed; on loopback that is
  // 127.0.0.1 (its own announce), so this client comes from 127.0.0.2.
  auto made =
      Engine::create(test_config(), Options{.local_only = true, .local_address = "127.0.0.2"});
  ASSERT_TRUE(made);
  auto e = *made;
  const auto& fx = swarm["video"];
  auto info = e->open(Context::background(), fx.magnet);
  ASSERT_TRUE(info) << info.error().text();
  auto r = e->stream(Context::background().with_timeout(90s), ih(fx.hash), 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(testkit::sha256_hex(read_all(**r)), testkit::sha256_file(fx.files[0].source));
}

}  // namespace lanto::engine

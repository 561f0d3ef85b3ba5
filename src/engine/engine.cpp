#include "engine/engine.hpp"

#include <algorithm>

#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include "base/log.hpp"
#include "engine/allocator.hpp"
#include "engine/detail/entry.hpp"
#include "engine/detail/lt_client.hpp"
#include "engine/detail/lt_hash.hpp"
#include "engine/detail/wishes.hpp"
#include "engine/preload.hpp"
#include "engine/reader.hpp"
#include "engine/torrent_file.hpp"

namespace lanto::engine {

namespace {

constexpr auto kMetadataWait = std::chrono::seconds(90);
constexpr auto kReapEvery = std::chrono::seconds(5);
// What stays wanted where a reader closed, and how many such spots are kept.
constexpr int64_t kLingerBytes = 8LL << 20;
constexpr size_t kMaxLingering = 4;
// How long peers' data is acknowledged at once after a reader jumps.
constexpr auto kHurryAfterJump = std::chrono::seconds(1);
// Torrents kept open beyond those with readers (the oldest idle ones go).
constexpr size_t kMostIdleTorrents = 32;
// The gaps between calls on peers while a reader waits on a torrent that
// has none connected: doubling from the first to the most.
constexpr auto kReconnectFirst = std::chrono::seconds(1);
constexpr auto kReconnectMost = std::chrono::seconds(16);

// Fills the fixed fields of an entry from the torrent's metadata.
void describe(Entry& en, const std::shared_ptr<const lt::torrent_info>& ti) {
  en.ti = ti;
  const lt::file_storage& fs = ti->files();
  en.name = ti->name();
  en.piece_length = ti->piece_length();
  en.num_pieces = ti->num_pieces();
  en.key = store_key_of(ti->info_hashes());
  en.files.clear();
  en.file_offsets.clear();
  bool multi = fs.num_files() > 1 || fs.file_path(lt::file_index_t(0)) != ti->name();
  for (lt::file_index_t i : fs.file_range()) {
    if (fs.pad_file_at(i)) continue;  // alignment padding is not a file of the release
    std::string path = fs.file_path(i);
    if (multi && path.starts_with(en.name + "/")) path = path.substr(en.name.size() + 1);
    en.files.push_back({static_cast<int>(en.files.size()), path, fs.file_size(i)});
    en.file_offsets.push_back(fs.file_offset(i));
  }
}

}  // namespace

Engine::Engine(const config::Config& cfg)
    : readahead_(cfg.readahead_mb * (1LL << 20)),
      idle_drop_(std::chrono::seconds(cfg.idle_drop_secs)),
      trackers_(cfg.extra_trackers) {}

Result<std::shared_ptr<Engine>> Engine::create(const config::Config& cfg, const Options& opt) {
  std::shared_ptr<Engine> e(new Engine(cfg));
  keep_large_blocks_mapped();
  e->store_ = MemStore::create(cfg.cache_mb * (1LL << 20));
  // A plain pointer: the eviction thread must never hold the last reference
  // (and so tear the engine and its store down on itself). The destructor
  // unsets it first, waiting for a call in progress.
  e->store_->set_protected([raw = e.get()] { return raw->protected_ranges(); });
  auto cl = Client::create(cfg, opt, e->store_);
  if (!cl) return fail(cl.error());
  e->cl_ = std::move(*cl);
  e->reaper_ = std::jthread([raw = e.get()](const std::stop_token& st) { raw->reaper_loop(st); });
  return e;
}

void Engine::apply_network(const config::Config& cfg) {
  cl_->apply(cfg);
}

Engine::~Engine() {
  store_->set_protected(nullptr);
  reaper_.request_stop();
  if (reaper_.joinable()) reaper_.join();
  {
    std::lock_guard lk(pre_mu_);
    for (auto& [k, rec] : preloads_) rec->cancel();
  }
  preload_tasks_.wait();
  preloads_.clear();
  cl_.reset();
}

TorrentInfo Engine::info_of(const Entry& en) const {
  return {en.hash, en.name, en.files};
}

Result<TorrentInfo> Engine::open(const Context& ctx, const std::string& magnet,
                                 bool from_this_machine) {
  if (auto ok = check_magnet(magnet); !ok) return fail(ok.error());
  return open_with(ctx, magnet, nullptr, from_this_machine);
}

Result<TorrentInfo> Engine::open_file(const Context& ctx, std::string_view bytes,
                                      bool from_this_machine) {
  auto meta = read_torrent_file(bytes);
  if (!meta) return fail(meta.error());
  return open_with(ctx, lt::make_magnet_uri(**meta), *meta, from_this_machine);
}

void Engine::set_recall(Recall recall) {
  std::lock_guard g(mu_);
  recall_ = std::move(recall);
}

Result<TorrentInfo> Engine::open_with(const Context& ctx, const std::string& magnet,
                                      const std::shared_ptr<const lt::torrent_info>& meta,
                                      bool from_this_machine) {
  auto added = cl_->add_magnet(magnet, trackers_, meta, from_this_machine);
  if (!added) return fail(added.error());
  const InfoHash hex = added->hash;
  Context wait = ctx.with_timeout(kMetadataWait);
  {
    std::lock_guard g(mu_);
    ++opening_[hex];
  }
  bool got = cl_->wait_metadata(wait, hex);
  if (!got) {
    bool keep;
    {
      std::lock_guard g(mu_);
      if (--opening_[hex] <= 0) opening_.erase(hex);
      keep = torrents_.count(hex) > 0 || opening_.count(hex) > 0;
    }
    if (!keep) cl_->drop(added->h, hex);
    return fail("no peers answered with the file list in 90 s", Kind::deadline);
  }
  std::shared_ptr<const lt::torrent_info> ti;
  if (auto file = cl_->torrent_file(added->h))
    ti = *file;
  else
    log::warn("opening a torrent", {{"hash", hex.hex()}, {"err", file.error()}});
  std::shared_ptr<Entry> en;
  bool fresh = false;
  {
    std::lock_guard g(mu_);
    if (--opening_[hex] <= 0) opening_.erase(hex);
    magnets_[hex] = magnet;
    auto& slot = torrents_[hex];
    if (!slot) {
      fresh = true;
      if (!ti) {
        torrents_.erase(hex);
        return not_open();
      }
      slot = std::make_shared<Entry>();
      slot->t = added->h;
      slot->hash = hex;
      describe(*slot, ti);
    }
    slot->last_used = Clock::now();
    en = slot;
  }
  if (fresh) {
    if (en->piece_length > store_->capacity()) {
      log::warn("pieces larger than the memory for video: each is held over it while read",
                {{"name", en->name},
                 {"piece_mb", static_cast<double>(en->piece_length) / (1 << 20)},
                 {"cache_mb", static_cast<double>(store_->capacity()) / (1 << 20)}});
    }
    // What the library wants until a reader asks, within the store's room.
    update_wanted(en);
    // Devices may open torrent after torrent: the idle ones beyond a few
    // dozen are dropped (each holds its metadata and peers).
    reap_now(kMostIdleTorrents);
  }
  return info_of(*en);
}

std::shared_ptr<Entry> Engine::lookup(const Context& ctx, const InfoHash& hash) {
  std::optional<std::string> magnet;
  Recall recall;
  {
    std::lock_guard g(mu_);
    auto it = torrents_.find(hash);
    if (it != torrents_.end()) {
      // In use again: the reaper must not drop it before its reader is added.
      it->second->last_used = Clock::now();
      return it->second;
    }
    if (auto m = magnets_.find(hash); m != magnets_.end()) magnet = m->second;
    recall = recall_;
  }
  // What opened it, kept by the user's state: a .torrent's metadata reopens
  // it without waiting for peers, and a torrent from before this start is
  // known at all.
  std::shared_ptr<const lt::torrent_info> meta;
  if (auto known = recall ? recall(hash) : std::nullopt) {
    if (!known->file.empty()) {
      if (auto read = read_torrent_file(known->file)) {
        meta = *read;
        if (!magnet) magnet = lt::make_magnet_uri(*meta);
      } else {
        log::warn("a remembered torrent file", {{"hash", hash.hex()}, {"err", read.error()}});
      }
    }
    if (!magnet && check_magnet(known->magnet)) magnet = known->magnet;
  }
  if (!magnet) return nullptr;
  // Dropped for idleness: open it again, transparently.
  auto opened = open_with(ctx, *magnet, meta, false);
  if (!opened) {
    log::warn("reopening a dropped torrent", {{"hash", hash.hex()}, {"err", opened.error()}});
    return nullptr;
  }
  std::lock_guard g(mu_);
  auto it = torrents_.find(hash);
  return it == torrents_.end() ? nullptr : it->second;
}

std::optional<TorrentInfo> Engine::info(const Context& ctx, const InfoHash& hash) {
  auto en = lookup(ctx, hash);
  if (!en) return std::nullopt;
  return info_of(*en);
}

std::vector<engine::Status> Engine::statuses() {
  struct Snap {
    std::shared_ptr<Entry> en;
    lt::torrent_handle h;
    int readers;
  };
  std::vector<Snap> snaps;
  {
    std::lock_guard g(mu_);
    for (auto& [hash, en] : torrents_)
      snaps.push_back({en, en->t, static_cast<int>(en->readers.size())});
  }
  auto now = Clock::now();
  std::vector<engine::Status> out;
  for (const Snap& s : snaps) {
    // Outside the lock: a call into the library. A torrent dropped meanwhile shows no traffic.
    Client::Stats st = cl_->stats(s.h).value_or(Client::Stats{});
    double rate = 0;
    {
      std::lock_guard g(mu_);
      if (auto last = s.en->last_at) {
        double secs = std::chrono::duration<double>(now - *last).count();
        // A re-added torrent starts its counter again: never a negative rate.
        if (secs > 0)
          rate = static_cast<double>(std::max<int64_t>(0, st.received - s.en->last_bytes)) * 8.0 /
                 secs / 1e6;
      }
      s.en->last_bytes = st.received;
      s.en->last_at = now;
    }
    out.push_back({s.en->hash, s.en->name, rate, st.peers, s.readers});
  }
  std::stable_sort(out.begin(), out.end(), [](const engine::Status& a, const engine::Status& b) {
    return a.name < b.name;
  });
  return out;
}

int64_t Engine::cache_bytes() const {
  return store_->used_bytes();
}

int64_t Engine::ahead_locked() const {
  int64_t readers = 0;
  for (auto& [hash, en] : torrents_) readers += static_cast<int64_t>(en->readers.size());
  return window_ahead(readahead_, store_->capacity(), readers);
}

int64_t Engine::extra_locked() const {
  return extra_room(store_->capacity(), static_cast<int64_t>(torrents_.size()));
}

ProtectedMap Engine::protected_ranges() {
  std::lock_guard g(mu_);
  int64_t ahead = ahead_locked();
  int64_t back = window_back(ahead);
  ProtectedMap out;
  for (auto& [hash, en] : torrents_) {
    if (!en->ti || en->piece_length <= 0) continue;
    if (en->readers.empty() && en->wanted.empty()) continue;
    auto& list = out[en->key];
    for (Reader* r : en->readers) {
      list.push_back(
          protected_range({r->file_offset(), r->pos.load()}, en->piece_length, ahead, back));
    }
    list.insert(list.end(), en->wanted.begin(), en->wanted.end());
  }
  return out;
}

void Engine::add_reader(const std::shared_ptr<Entry>& en, Reader* r) {
  std::lock_guard g(mu_);
  en->readers.insert(r);
  en->lingering.clear();  // the new reader tells what is wanted from now on
  en->last_used = Clock::now();
}

void Engine::remove_reader(const std::shared_ptr<Entry>& en, Reader* r) {
  // A closed reader's window is withdrawn but for a short stretch at its
  // position: a seeking player closes its connection and opens the next one
  // at once, and a torrent left wanting nothing would tell its peers so and
  // wait for them to unchoke it again. The rest of the window would only
  // take bandwidth from wherever the player went.
  {
    std::lock_guard g(mu_);
    en->readers.erase(r);
    en->last_used = Clock::now();
    int64_t at = r->file_offset() + r->pos.load();
    int64_t end = r->file_offset() + r->size;
    en->last_stop = at;
    int64_t len = std::min(kLingerBytes,
                           requested_ahead(std::max<int64_t>(ahead_locked(), 1), r->consumed.load(),
                                           std::max<int64_t>(en->piece_length, 1)));
    // At the end of its file there is no stretch to keep wanted (what keeps
    // the peers interested from where it stopped is decided with the wishes).
    if (at < end && en->lingering.size() < kMaxLingering) en->lingering.push_back({at, end, len});
  }
  update_wanted(en);
}

void Engine::update_wanted(const std::shared_ptr<Entry>& en) {
  // The wishes are decided and sent under one hold of wish_mu: a decision
  // made earlier must never overwrite a newer one (a closing reader's call
  // finishing after the next reader's would leave that reader's piece
  // unwanted, and its read waiting for nothing). Only changes are sent.
  std::lock_guard w(en->wish_mu);
  WishInput in;
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
    in.num_pieces = en->num_pieces;
    in.piece_length = en->piece_length;
    in.ahead = ahead_locked();
    for (Reader* r : en->readers) {
      // A reader at its file's end (a player learning the size) keeps its
      // freshness for the read that follows its seek back.
      int64_t pos = r->pos.load();
      bool fresh = pos < r->size && r->fresh.exchange(false);
      in.readers.push_back({r->file_offset(), pos, r->size, r->consumed.load(), fresh});
    }
    in.lingering = en->lingering;
    if (en->last_stop >= 0) in.keep_from = en->last_stop;
    in.ends = true;
    in.extra = extra_locked();
  }
  uint64_t epoch = en->epoch.load();
  if (epoch != en->told_epoch) {  // a new handle knows nothing yet
    en->told_prio.clear();
    en->told_deadlines.clear();
    en->told_epoch = epoch;
  }
  in.told_prio = en->told_prio;
  in.told_deadlines = en->told_deadlines;
  in.complete = [&](int p) { return store_->complete(en->key, p); };
  if (auto sent = send_wishes(*en, h, decide_wishes(in)); !sent) {
    // The handle went away (dropped or re-added): the next read tells the new one.
    log::info("telling the library what is wanted",
              {{"hash", en->hash.hex()}, {"err", sent.error()}});
  }
}

Outcome Engine::send_wishes(Entry& en, const lt::torrent_handle& h, const Wishes& w) {
  if (w.clear_deadlines) {
    if (auto r = cl_->clear_deadlines(h); !r) return r;
    en.told_deadlines.clear();
  }
  if (w.jumped) cl_->hurry(kHurryAfterJump);
  for (int p : w.deadlines) {
    if (auto r = cl_->set_deadline(h, p); !r) return r;
    en.told_deadlines.insert(p);
  }
  if (w.send_prio) {
    {
      // Spared before they can arrive.
      std::lock_guard g(mu_);
      en.wanted = wanted_runs(w.prio);
    }
    if (auto r = cl_->prioritize(h, w.prio); !r) return r;
    en.told_prio = w.prio;
  }
  return {};
}

void Engine::refetch(const std::shared_ptr<Entry>& en, const Context& ctx, int piece) {
  std::lock_guard one(en->refetch_mu);
  // Readers waiting together make one re-add; pieces evicted meanwhile
  // take another soon after.
  if (Clock::now() - en->last_refetch < std::chrono::milliseconds(500)) return;
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
  }
  std::vector<int> missing = store_->incomplete_pieces(en->key);
  auto readded = cl_->readd(ctx, h, en->hash, en->key, missing);
  en->last_refetch = Clock::now();
  if (!readded) {
    log::warn("fetching evicted pieces again",
              {{"hash", en->hash.hex()}, {"err", readded.error()}});
    if (!Client::valid(h)) forget_dead(en);
    return;
  }
  {
    std::lock_guard g(mu_);
    en->t = *readded;
  }
  ++en->readds;
  log::info("fetching evicted pieces again",
            {{"name", en->name}, {"piece", piece}, {"missing", missing.size()}});
  ++en->epoch;
  update_wanted(en);
}

std::optional<Error> Engine::reconnect(const std::shared_ptr<Entry>& en) {
  std::unique_lock one(en->refetch_mu, std::try_to_lock);
  if (!one) return std::nullopt;  // a re-add is under way, and connects when done
  auto now = Clock::now();
  if (now < en->next_reconnect) return std::nullopt;
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
  }
  // A torrent the library stopped (its hashes disagree, say) never delivers.
  if (auto state = cl_->state(h); state && state->starts_with("error: "))
    return Error(state->substr(7), Kind::invalid);
  if (cl_->stats(h).value_or(Client::Stats{.peers = 1}).peers > 0) {
    en->reconnect_gap = Clock::duration::zero();
    en->next_reconnect = now + kReconnectFirst;
    return std::nullopt;
  }
  // At once, then at growing gaps while the reader still waits.
  en->reconnect_gap =
      std::clamp<Clock::duration>(en->reconnect_gap * 2, kReconnectFirst, kReconnectMost);
  en->next_reconnect = now + en->reconnect_gap;
  (void)cl_->want_again(h);
  if (auto again = cl_->reconnect(h, en->hash); !again)
    log::info("connecting to peers again", {{"hash", en->hash.hex()}, {"err", again.error()}});
  else
    log::info("no peer is connected: calling the known ones and the trackers",
              {{"name", en->name},
               {"next_in_s",
                std::chrono::duration_cast<std::chrono::seconds>(en->reconnect_gap).count()}});
  return std::nullopt;
}

bool Engine::lost(const std::shared_ptr<Entry>& en) {
  if (en->gone) return true;
  std::unique_lock one(en->refetch_mu, std::try_to_lock);
  if (!one) return false;  // a re-add is replacing the handle right now
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
  }
  if (Client::valid(h)) return false;
  forget_dead(en);
  return true;
}

void Engine::forget_dead(const std::shared_ptr<Entry>& en) {
  // The library no longer has this torrent (an idle drop that crossed a new
  // request, a re-add that failed half-way): its readers end, and the next
  // request for the hash opens it again from its magnet.
  if (en->gone.exchange(true)) return;
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    auto it = torrents_.find(en->hash);
    if (it == torrents_.end() || it->second != en) return;  // replaced already
    h = en->t;
  }
  cl_->drop(h, en->hash);  // forgets its metadata, so a reopen waits for it again
  std::lock_guard g(mu_);
  auto it = torrents_.find(en->hash);
  if (it != torrents_.end() && it->second == en) torrents_.erase(it);
}

void Engine::reap_now(size_t most_idle) {
  struct Gone {
    lt::torrent_handle h;
    InfoHash hash;
    std::string name;
  };
  std::vector<Gone> gone;
  {
    std::lock_guard g(mu_);
    auto now = Clock::now();
    std::vector<std::pair<Clock::time_point, InfoHash>> idle;
    for (auto it = torrents_.begin(); it != torrents_.end();) {
      Entry& en = *it->second;
      if (en.readers.empty() && now - en.last_used >= idle_drop_) {
        gone.push_back({en.t, en.hash, en.name});
        it = torrents_.erase(it);  // magnets_ keeps it for a transparent reopen
      } else {
        if (en.readers.empty()) idle.emplace_back(en.last_used, en.hash);
        ++it;
      }
    }
    // Past the cap, the torrents idle longest go first.
    std::sort(idle.begin(), idle.end());
    for (size_t i = 0; idle.size() > most_idle && i < idle.size() - most_idle; ++i) {
      auto it = torrents_.find(idle[i].second);
      gone.push_back({it->second->t, it->second->hash, it->second->name});
      torrents_.erase(it);
    }
  }
  for (const Gone& g : gone) {
    log::info("dropped idle torrent", {{"name", g.name}});
    {
      std::lock_guard pg(pre_mu_);
      std::erase_if(preloads_,
                    [&](const auto& kv) { return kv.first.starts_with(g.hash.hex() + "/"); });
    }
    cl_->drop(g.h, g.hash);
  }
  if (!gone.empty()) store_->release_pools();
}

void Engine::reaper_loop(const std::stop_token& st) {
  std::mutex m;
  std::condition_variable_any cv;
  for (;;) {
    {
      std::unique_lock lk(m);
      if (cv.wait_for(lk, st, kReapEvery, [] { return false; }), st.stop_requested()) return;
    }
    reap_now();
  }
}

}  // namespace lanto::engine

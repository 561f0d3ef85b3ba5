#include "engine/detail/lt_client.hpp"

#include <cstdlib>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_status.hpp>

#include "base/log.hpp"
#include "base/proxy_url.hpp"
#include "engine/detail/cancel_watch.hpp"
#include "engine/detail/lt_hash.hpp"
#include "engine/detail/mem_disk_io.hpp"
#include "engine/detail/source_limits.hpp"

namespace lanto::engine {

Options Options::from_env() {
  Options o;
  const char* v = std::getenv("LANTO_BT_LOCAL_ONLY");
  o.local_only = v && std::string(v) == "1";
  if (const char* a = std::getenv("LANTO_BT_LOCAL_ADDR"); a && *a) o.local_address = a;
  return o;
}

namespace {

constexpr int kAlertQueue = 10000;

// LANTO_BT_DEBUG=1 prints every library alert to standard error.
bool debug_alerts() {
  static const bool kOn = [] {
    const char* v = std::getenv("LANTO_BT_DEBUG");
    return v && std::string(v) == "1";
  }();
  return kOn;
}

// What the settings page changes while the session runs: the upload limit
// and the proxy of BitTorrent's own connections.
void network_settings(const config::Config& cfg, lt::settings_pack& sp) {
  using SpT = lt::settings_pack;
  if (cfg.upload_kib <= 0) {
    // Uploading off: nobody is unchoked and nothing is offered as allowed-fast.
    sp.set_int(SpT::unchoke_slots_limit, 0);
    sp.set_int(SpT::allowed_fast_set_size, 0);
    sp.set_int(SpT::upload_rate_limit, 0);
  } else {
    sp.set_int(SpT::unchoke_slots_limit, 8);  // the library's default
    sp.set_int(SpT::allowed_fast_set_size, 5);
    sp.set_int(SpT::upload_rate_limit, static_cast<int>(cfg.upload_kib * 1024));
  }
  auto proxy = cfg.peer_proxy ? parse_proxy_url(cfg.proxy) : Result<ProxyUrl>(fail("none"));
  if (!proxy || !proxy->socks()) {
    sp.set_int(SpT::proxy_type, SpT::none);
    return;
  }
  bool login = !proxy->user.empty();
  sp.set_int(SpT::proxy_type, login ? SpT::socks5_pw : SpT::socks5);
  sp.set_str(SpT::proxy_hostname, proxy->host);
  sp.set_int(SpT::proxy_port, proxy->port);
  sp.set_str(SpT::proxy_username, proxy->user);
  sp.set_str(SpT::proxy_password, proxy->password);
  // Peers, trackers and their host names all go through the proxy: nothing
  // of BitTorrent leaves here directly.
  sp.set_bool(SpT::proxy_hostnames, true);
  sp.set_bool(SpT::proxy_peer_connections, true);
  sp.set_bool(SpT::proxy_tracker_connections, true);
}

lt::settings_pack settings(const config::Config& cfg, const Options& opt) {
  lt::settings_pack sp;
  using SpT = lt::settings_pack;
  // Only what the engine listens to; the library's own log stays off.
  sp.set_int(SpT::alert_mask, lt::alert_category::status | lt::alert_category::error |
                                  lt::alert_category::piece_progress | lt::alert_category::storage |
                                  PeerLog::categories());
  // Piece completions of several fast streams between two pops of the pump.
  sp.set_int(SpT::alert_queue_size, kAlertQueue);
  sp.set_str(SpT::listen_interfaces,
             opt.local_only ? opt.local_address + ":0" : "0.0.0.0:0,[::]:0");
  sp.set_bool(SpT::enable_upnp, false);
  sp.set_bool(SpT::enable_natpmp, false);
  // Outgoing connections speak TCP; peers may still come to us over uTP.
  // The library would try uTP first and turn to TCP only after a time-out,
  // and uTP streams far slower than TCP (see the design notes).
  sp.set_bool(SpT::enable_outgoing_utp, false);
  // Whole pieces per peer would make a piece a player waits for come from one
  // peer at its pace, however many could share it.
  sp.set_int(SpT::whole_pieces_threshold, 0);
  // No seeding of finished torrents: we never open connections only to upload.
  sp.set_bool(SpT::seeding_outgoing_connections, false);
  // Streams come back for more pieces later: keep seeds connected when the
  // currently wanted pieces are done (else the next range waits for a reconnect).
  sp.set_bool(SpT::close_redundant_connections, false);
  // A peer we left because it ignored our cancels (see cancel_watch.hpp) is
  // connected to again soon rather than after the default minute.
  sp.set_int(SpT::min_reconnect_time, 2);
  network_settings(cfg, sp);
  if (opt.local_only) {
    sp.set_str(SpT::outgoing_interfaces, opt.local_address);
    sp.set_bool(SpT::enable_dht, false);
    sp.set_bool(SpT::enable_lsd, false);
    sp.set_bool(SpT::enable_incoming_utp, false);
    sp.set_bool(SpT::allow_multiple_connections_per_ip, true);
    // A test session ends often; its tracker is local and answers at once.
    sp.set_int(SpT::stop_tracker_timeout, 1);
  }
  if (debug_alerts()) sp.set_int(SpT::alert_mask, lt::alert_category::all);
  return sp;
}

}  // namespace

Result<std::unique_ptr<Client>> Client::create(const config::Config& cfg, const Options& opt,
                                               const std::shared_ptr<MemStore>& store) {
  std::unique_ptr<Client> c(new Client(store));
  try {
    // DHT, LSD and port mapping are decided here, before the session starts:
    // switched on later would be too late to keep traffic where it belongs.
    lt::session_params params(settings(cfg, opt));
    params.disk_io_constructor = mem_disk_io(store);
    params.extensions.push_back(c->acker_.plugin());
    params.extensions.push_back(cancel_watch_plugin());
    c->ses_ = std::make_unique<lt::session>(std::move(params));
    // A piece that failed its check is told apart block by block once it
    // passes: the peer that sent the bad block is banned, not every peer
    // that sent some of the piece.
    c->ses_->add_extension(&lt::create_smart_ban_plugin);
  } catch (const lt::system_error& e) {
    return fail(wrap("starting the torrent client", Error(e.what())));
  }
  c->pump_ = std::jthread([raw = c.get()](const std::stop_token& st) { raw->pump(st); });
  return c;
}

void Client::apply(const config::Config& cfg) {
  lt::settings_pack sp;
  network_settings(cfg, sp);
  ses_->apply_settings(std::move(sp));
}

Client::~Client() {
  pump_.request_stop();
  if (pump_.joinable()) pump_.join();
  ses_.reset();
}

Result<Client::Added> Client::add_magnet(const std::string& magnet,
                                         const std::vector<std::string>& tier,
                                         const std::shared_ptr<const lt::torrent_info>& known,
                                         bool from_this_machine) {
  lt::error_code ec;
  lt::add_torrent_params atp = lt::parse_magnet_uri(magnet, ec);
  if (ec) return fail(ec.message(), Kind::invalid);
  atp.save_path = ".";  // unused: the store keeps everything in memory
  atp.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed |
                 lt::torrent_flags::duplicate_is_error);
  if (known) {
    atp.ti = std::make_shared<lt::torrent_info>(*known);
    atp.piece_priorities.assign(static_cast<size_t>(known->num_pieces()), lt::dont_download);
  }
  if (size_t dropped = limit_sources(atp, from_this_machine))
    log::info("trackers and web seeds left out", {{"dropped", dropped}});
  InfoHash hash = info_hash_of(atp.info_hashes);
  lt::torrent_handle h;
  try {
    h = ses_->add_torrent(std::move(atp));
    int next_tier = 1;
    for (const std::string& url : tier) {
      lt::announce_entry ae(url);
      ae.tier = static_cast<std::uint8_t>(next_tier);
      h.add_tracker(ae);
    }
  } catch (const lt::system_error& e) {
    return fail(e.what());
  }
  return Added{h, hash};
}

bool Client::wait_metadata(const Context& ctx, const InfoHash& hash) {
  std::unique_lock lk(mu_);
  return ctx.wait(cv_, lk, [&] { return with_meta_.count(hash) > 0; });
}

void Client::drop(const lt::torrent_handle& h, const InfoHash& hash) {
  {
    std::lock_guard g(mu_);
    with_meta_.erase(hash);
    keys_.erase(h);
  }
  try {
    ses_->remove_torrent(h);
  } catch (const lt::system_error&) {
    return;  // gone already (a re-add that failed half-way): nothing left to remove
  }
}

void Client::keep_reached(const lt::torrent_handle& h, const InfoHash& hash) {
  std::vector<lt::peer_info> peers;
  try {
    h.get_peer_info(peers);
  } catch (const lt::system_error&) {
    return;  // gone already: saving its resume data says so
  }
  for (const lt::peer_info& p : peers) {
    // Outgoing connections know the peer's listening port.
    if (p.flags & lt::peer_info::local_connection) peers_.add_reached(hash, p.ip);
  }
}

Result<lt::add_torrent_params> Client::saved_resume(const Context& ctx, const lt::torrent_handle& h,
                                                    const InfoHash& hash) {
  try {
    h.save_resume_data(lt::torrent_handle::save_info_dict);
  } catch (const lt::system_error& e) {
    return fail(std::string("saving resume data: ") + e.what());
  }
  std::unique_lock lk(mu_);
  if (!ctx.wait(cv_, lk, [&] { return resume_.count(hash) || resume_err_.count(hash); }))
    return fail(wrap("saving resume data", ctx.err().value_or(canceled_error())));
  if (resume_err_.count(hash)) return fail("saving resume data: " + resume_err_[hash]);
  lt::add_torrent_params params = std::move(resume_[hash]);
  resume_.erase(hash);
  return params;
}

Outcome Client::remove_and_wait(const lt::torrent_handle& h, const InfoHash& hash) {
  {
    std::lock_guard g(mu_);
    keys_.erase(h);
  }
  try {
    ses_->remove_torrent(h);
  } catch (const lt::system_error& e) {
    return fail(std::string("removing the torrent: ") + e.what());
  }
  // From here the old handle is gone whatever happens: the torrent is added
  // again even when the reader that asked has left meanwhile.
  Context removal = Context::background().with_timeout(std::chrono::seconds(20));
  std::unique_lock lk(mu_);
  if (!removal.wait(cv_, lk, [&] { return removed_.count(hash) > 0; }))
    return fail(wrap("removing the torrent", removal.err().value_or(canceled_error())));
  return {};
}

namespace {

// The store decides what is had: every piece it holds verified, and no
// block of any other. The resume data's half-done pieces name blocks the
// store may have dropped since (a failed check); the library would hash
// them short and blame the peer that sent the rest.
void as_the_store_has_it(lt::add_torrent_params& params, const std::vector<int>& missing) {
  const int pieces = params.ti ? params.ti->num_pieces() : params.have_pieces.size();
  params.have_pieces.resize(pieces);
  params.have_pieces.set_all();
  params.verified_pieces.clear();
  params.unfinished_pieces.clear();
  for (int p : missing) {
    if (p < params.have_pieces.size()) params.have_pieces.clear_bit(lt::piece_index_t(p));
  }
  // A ban the store's own losses caused would leave the torrent without peers.
  params.banned_peers.clear();
  params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed |
                    lt::torrent_flags::duplicate_is_error | lt::torrent_flags::upload_mode);
}

}  // namespace

Result<lt::torrent_handle> Client::readd(const Context& ctx, const lt::torrent_handle& h,
                                         const InfoHash& hash, const InfoHash& key,
                                         const std::vector<int>& missing) {
  {
    std::lock_guard g(mu_);
    resume_.erase(hash);
    resume_err_.erase(hash);
    removed_.erase(hash);
  }
  keep_reached(h, hash);
  auto saved = saved_resume(ctx.with_timeout(std::chrono::seconds(20)), h, hash);
  if (!saved) return fail(saved.error());
  lt::add_torrent_params params = std::move(*saved);
  as_the_store_has_it(params, missing);
  store_->keep_on_close(key);
  // A failure from here takes the keep back; the old storage's own close,
  // whenever it comes, then frees the pieces.
  auto give_up = [&](Error why) {
    store_->close_torrent(key);
    return fail(std::move(why));
  };
  if (auto removed = remove_and_wait(h, hash); !removed) return give_up(removed.error());
  lt::torrent_handle added;
  try {
    added = ses_->add_torrent(std::move(params));
  } catch (const lt::system_error& e) {
    return give_up(Error(std::string("adding the torrent again: ") + e.what()));
  }
  if (auto again = reconnect(added, hash); !again)
    log::info("connecting a re-added torrent", {{"hash", hash.hex()}, {"err", again.error()}});
  return added;
}

namespace {

// A call on a torrent's handle; the library throws when the handle is no
// longer valid (the torrent was removed or re-added meanwhile).
template <typename F>
auto on_handle(const char* what, F&& f) -> Result<decltype(f())> {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const lt::system_error& e) {
    return fail(wrap(what, Error(e.what(), Kind::not_found)));
  }
}

}  // namespace

Outcome Client::reconnect(const lt::torrent_handle& h, const InfoHash& hash) {
  std::set<lt::tcp::endpoint> known = peers_.reached(hash);
  return on_handle("connecting to peers", [&] {
    h.force_reannounce(0, -1, lt::torrent_handle::ignore_min_interval);
    for (const lt::tcp::endpoint& ep : known) h.connect_peer(ep);
  });
}

Outcome Client::want_again(const lt::torrent_handle& h) {
  return on_handle("wanting pieces again", [&] {
    if (h.flags() & lt::torrent_flags::upload_mode) h.unset_flags(lt::torrent_flags::upload_mode);
  });
}

Result<Client::Stats> Client::stats(const lt::torrent_handle& h) {
  return on_handle("reading the torrent's status", [&] {
    lt::torrent_status st = h.status({});
    return Stats{st.total_payload_download, st.num_peers, st.download_payload_rate};
  });
}

Result<std::string> Client::state(const lt::torrent_handle& h) {
  return on_handle("reading the torrent's status", [&] {
    lt::torrent_status st = h.status({});
    if (st.errc) return "error: " + st.errc.message();
    if (st.flags & lt::torrent_flags::paused) return std::string("paused");
    if (st.flags & lt::torrent_flags::upload_mode) return std::string("upload mode");
    switch (st.state) {
      case lt::torrent_status::checking_files:
      case lt::torrent_status::checking_resume_data:
        return std::string("checking");
      case lt::torrent_status::downloading_metadata:
        return std::string("metadata");
      case lt::torrent_status::finished:
      case lt::torrent_status::seeding:
        return std::string("finished");
      default:
        return std::string("downloading");
    }
  });
}

Result<std::shared_ptr<const lt::torrent_info>> Client::torrent_file(const lt::torrent_handle& h) {
  return on_handle("reading the torrent's metadata", [&] { return h.torrent_file(); });
}

bool Client::valid(const lt::torrent_handle& h) {
  return h.is_valid();
}

Result<bool> Client::have_piece(const lt::torrent_handle& h, int piece) {
  return on_handle("asking for a piece", [&] { return h.have_piece(lt::piece_index_t(piece)); });
}

Result<Client::Holders> Client::holders(const lt::torrent_handle& h, int piece) {
  return on_handle("listing the peers", [&] {
    std::vector<lt::peer_info> peers;
    h.get_peer_info(peers);
    Holders out;
    for (const lt::peer_info& p : peers) {
      ++out.peers;
      lt::piece_index_t i(piece);
      if (p.flags & lt::peer_info::seed || (i < p.pieces.end_index() && p.pieces[i]))
        ++out.with_piece;
    }
    return out;
  });
}

Outcome Client::clear_deadlines(const lt::torrent_handle& h) {
  return on_handle("clearing piece deadlines", [&] { h.clear_piece_deadlines(); });
}

Outcome Client::prioritize(const lt::torrent_handle& h, const std::vector<std::uint8_t>& prio) {
  std::vector<lt::download_priority_t> lp(prio.size());
  for (size_t i = 0; i < prio.size(); ++i) lp[i] = lt::download_priority_t(prio[i]);
  return on_handle("setting piece priorities", [&] { h.prioritize_pieces(lp); });
}

Outcome Client::set_deadline(const lt::torrent_handle& h, int piece) {
  return on_handle("setting a piece deadline",
                   [&] { h.set_piece_deadline(lt::piece_index_t(piece), 0); });
}

std::optional<InfoHash> Client::key_of(const lt::torrent_handle& h) {
  {
    std::lock_guard g(mu_);
    auto it = keys_.find(h);
    if (it != keys_.end()) return it->second;
  }
  InfoHash key;
  try {
    key = store_key_of(h.info_hashes());
  } catch (const lt::system_error&) {
    return std::nullopt;  // removed meanwhile: its pieces are of no interest
  }
  std::lock_guard g(mu_);
  keys_[h] = key;
  return key;
}

void Client::pump(const std::stop_token& st) {
  std::vector<lt::alert*> alerts;
  while (!st.stop_requested()) {
    ses_->wait_for_alert(std::chrono::milliseconds(200));
    ses_->pop_alerts(&alerts);
    bool wake = false;
    for (lt::alert* a : alerts) {
      if (debug_alerts()) {
        // Monotonic seconds, to line alerts up with a client's own timings.
        double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        std::fprintf(stderr, "alert %.3f: %s\n", t, a->message().c_str());
      }
      peers_.on_alert(a);
      if (lt::alert_cast<lt::alerts_dropped_alert>(a)) {
        // Readers then confirm their pieces with the library themselves.
        log::warn("the torrent library dropped alerts", {{"queue", kAlertQueue}});
      } else if (auto* pf = lt::alert_cast<lt::piece_finished_alert>(a)) {
        if (auto key = key_of(pf->handle))
          store_->mark_complete(*key, static_cast<int>(pf->piece_index));
      } else if (auto* md = lt::alert_cast<lt::metadata_received_alert>(a)) {
        InfoHash hash;
        try {
          hash = info_hash_of(md->handle.info_hashes());
          // Little is wanted until a reader asks: the first and the last piece
          // (players read both ends first), which also keeps the peers
          // unchoking us by the time the first range is asked for; only when
          // the store has room to keep them (see Engine::update_wanted).
          auto ti = md->handle.torrent_file();
          size_t n = static_cast<size_t>(ti->num_pieces());
          std::vector<lt::download_priority_t> ends(n, lt::dont_download);
          bool room = extra_room(store_->capacity(), 1) >= 2LL * ti->piece_length();
          if (n > 0 && room) ends.front() = ends.back() = lt::low_priority;
          md->handle.prioritize_pieces(ends);
        } catch (const lt::system_error& e) {
          // Removed before its metadata could be looked at: nobody waits for it.
          log::info("metadata of a removed torrent", {{"err", e.what()}});
          continue;
        }
        std::lock_guard g(mu_);
        with_meta_.insert(hash);
        wake = true;
      } else if (auto* at = lt::alert_cast<lt::add_torrent_alert>(a)) {
        if (!at->error && at->params.ti && at->params.ti->is_valid()) {
          std::lock_guard g(mu_);
          with_meta_.insert(info_hash_of(at->params.info_hashes));
          wake = true;
        }
      } else if (auto* rd = lt::alert_cast<lt::save_resume_data_alert>(a)) {
        std::lock_guard g(mu_);
        resume_[info_hash_of(rd->params.info_hashes)] = rd->params;
        wake = true;
      } else if (auto* rf = lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
        try {
          InfoHash hash = info_hash_of(rf->handle.info_hashes());
          std::lock_guard g(mu_);
          resume_err_[hash] = rf->error.message();
          wake = true;
        } catch (const lt::system_error& e) {
          // Gone already: the re-add that asked ends at its own time limit.
          log::warn("resume data of a removed torrent failed",
                    {{"err", rf->error.message()}, {"handle", e.what()}});
        }
      } else if (auto* te = lt::alert_cast<lt::torrent_error_alert>(a)) {
        // A torrent that cannot go on (a hybrid whose v1 and v2 hashes
        // disagree, say): its readers end with this error.
        log::warn("a torrent stopped with an error",
                  {{"name", te->torrent_name()}, {"err", te->error.message()}});
      } else if (auto* rm = lt::alert_cast<lt::torrent_removed_alert>(a)) {
        std::lock_guard g(mu_);
        removed_.insert(info_hash_of(rm->info_hashes));
        wake = true;
      }
    }
    if (wake) cv_.notify_all();
  }
}

}  // namespace lanto::engine

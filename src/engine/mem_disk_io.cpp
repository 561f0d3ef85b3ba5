#include "engine/detail/mem_disk_io.hpp"

#include "base/log.hpp"
#include "engine/detail/lt_hash.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <libtorrent/aux_/vector.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/storage_defs.hpp>

#include <cstring>
#include <mutex>

namespace lanto::engine {

namespace {

// Every method runs on libtorrent's network thread; completions are posted back
// to its io_context. Hashing runs on a small pool so the network thread never
// spends milliseconds per piece.
class MemDiskIO final : public lt::disk_interface, public lt::buffer_allocator_interface {
 public:
  MemDiskIO(lt::io_context& ioc, std::shared_ptr<MemStore> store)
      : ioc_(ioc), store_(std::move(store)), hashers_(2) {}

  // Queued hash jobs use `ioc_` through `this`, so they must finish before the members are
  // destroyed.
  ~MemDiskIO() override { hashers_.join(); }

  lt::storage_holder new_torrent(lt::storage_params const& p,
                                 std::shared_ptr<void> const&) override {
    InfoHash key = info_hash_of(p.info_hash);
    std::vector<ByteSpan> pads;
    for (lt::file_index_t f : p.files.file_range()) {
      if (p.files.pad_file_at(f))
        pads.push_back({p.files.file_offset(f), p.files.file_offset(f) + p.files.file_size(f)});
    }
    store_->open_torrent(key, p.files.total_size(), p.files.piece_length(),
                         PadMap(std::move(pads)));
    std::lock_guard g(mu_);
    lt::storage_index_t idx;
    // The library keeps the file list for as long as the storage lives.
    Storage st{key, &p.files};
    if (!free_.empty()) {
      idx = free_.back();
      free_.pop_back();
      storages_[idx] = st;
    } else {
      idx = storages_.end_index();
      storages_.push_back(st);
    }
    return lt::storage_holder(idx, *this);
  }

  void remove_torrent(lt::storage_index_t idx) override {
    std::optional<InfoHash> key;
    {
      std::lock_guard g(mu_);
      if (storages_[idx].files) key = storages_[idx].key;
      storages_[idx] = {};
      free_.push_back(idx);
    }
    if (key) store_->close_torrent(*key);
  }

  void async_read(lt::storage_index_t s, lt::peer_request const& r,
                  std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler,
                  lt::disk_job_flags_t) override {
    char* buf = new char[static_cast<size_t>(r.length)];
    bool ok =
        store_->read_complete(storage(s).key, static_cast<int>(r.piece), r.start, buf, r.length);
    lt::storage_error se;
    if (!ok) {
      delete[] buf;
      buf = nullptr;
      // An evicted piece: operation_aborted keeps the torrent running (any other
      // error would pause it); the peer gets a reject.
      se.ec = boost::asio::error::operation_aborted;
      se.operation = lt::operation_t::file_read;
    }
    boost::asio::post(ioc_, [this, handler = std::move(handler), buf, len = r.length, se] {
      handler(lt::disk_buffer_holder(*this, buf, buf ? len : 0), se);
    });
  }

  bool async_write(lt::storage_index_t s, lt::peer_request const& r, char const* buf,
                   std::shared_ptr<lt::disk_observer>,
                   std::function<void(lt::storage_error const&)> handler,
                   lt::disk_job_flags_t) override {
    store_->write(storage(s).key, static_cast<int>(r.piece), r.start, buf, r.length);
    boost::asio::post(ioc_, [handler = std::move(handler)] { handler(lt::storage_error()); });
    return false;
  }

  void async_hash(
      lt::storage_index_t s, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
      lt::disk_job_flags_t flags,
      std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)>
          handler) override {
    Storage st = storage(s);
    BufferRef buf = store_->whole_piece(st.key, static_cast<int>(piece));
    if (!buf) {
      lost(st, piece);
      for (auto& b : v2) b.clear();
      boost::asio::post(ioc_, [handler = std::move(handler), piece] {
        handler(piece, lt::sha1_hash(), not_held());
      });
      return;
    }
    boost::asio::post(hashers_, [this, buf, st, v2, flags, piece, handler = std::move(handler)] {
      lt::sha1_hash h;
      if (flags & lt::disk_interface::v1_hash) h = v1_hash(*buf, st.files->piece_size(piece));
      // v2 hashes each 16 KiB block of the piece's own file, the last one
      // at its length; pad files belong to no v2 tree.
      const int64_t size2 = st.files->piece_size2(piece);
      for (size_t i = 0; i < static_cast<size_t>(v2.size()); ++i)
        v2[static_cast<std::ptrdiff_t>(i)] =
            block_hash(*buf, static_cast<int64_t>(i) * kBlockSize, size2);
      boost::asio::post(ioc_, [handler, piece, h] { handler(piece, h, lt::storage_error()); });
    });
  }

  void async_hash2(
      lt::storage_index_t s, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
      std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)>
          handler) override {
    Storage st = storage(s);
    BufferRef buf = store_->whole_piece(st.key, static_cast<int>(piece));
    lt::sha256_hash h;
    lt::storage_error se;
    if (buf) {
      h = block_hash(*buf, offset, st.files->piece_size2(piece));
    } else {
      lost(st, piece);
      se = not_held();
    }
    boost::asio::post(ioc_,
                      [handler = std::move(handler), piece, h, se] { handler(piece, h, se); });
  }

  void async_move_storage(
      lt::storage_index_t, std::string p, lt::move_flags_t,
      std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> handler)
      override {
    // There are no files to move, so the requested path is reported back as the new one.
    boost::asio::post(ioc_, [handler = std::move(handler), p] {
      handler(lt::status_t::no_error, p, lt::storage_error());
    });
  }

  void async_release_files(lt::storage_index_t, std::function<void()> handler) override {
    // The handler may be empty, and calling an empty std::function would throw.
    if (handler) boost::asio::post(ioc_, std::move(handler));
  }

  void async_check_files(
      lt::storage_index_t, lt::add_torrent_params const*,
      lt::aux::vector<std::string, lt::file_index_t>,
      std::function<void(lt::status_t, lt::storage_error const&)> handler) override {
    // Nothing to check in memory: without resume data every piece is missing;
    // with it (a re-add after eviction) its have-bits are trusted.
    boost::asio::post(ioc_, [handler = std::move(handler)] {
      handler(lt::status_t::no_error, lt::storage_error());
    });
  }

  void async_stop_torrent(lt::storage_index_t, std::function<void()> handler) override {
    if (handler) boost::asio::post(ioc_, std::move(handler));
  }

  void async_rename_file(
      lt::storage_index_t, lt::file_index_t idx, std::string name,
      std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> handler)
      override {
    boost::asio::post(ioc_, [handler = std::move(handler), name, idx] {
      handler(name, idx, lt::storage_error());
    });
  }

  void async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                          std::function<void(lt::storage_error const&)> handler) override {
    // Nothing is freed here: the pieces go when remove_torrent closes the storage.
    boost::asio::post(ioc_, [handler = std::move(handler)] { handler(lt::storage_error()); });
  }

  void async_set_file_priority(
      lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
      std::function<void(lt::storage_error const&,
                         lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
          handler) override {
    boost::asio::post(ioc_, [handler = std::move(handler), prio = std::move(prio)]() mutable {
      // The priorities are echoed unchanged, since they have no effect on how pieces are held in
      // memory.
      handler(lt::storage_error(), std::move(prio));
    });
  }

  void async_clear_piece(lt::storage_index_t s, lt::piece_index_t index,
                         std::function<void(lt::piece_index_t)> handler) override {
    store_->clear_piece(storage(s).key, static_cast<int>(index));
    boost::asio::post(ioc_, [handler = std::move(handler), index] { handler(index); });
  }

  // Must match the `new char[]` in async_read.
  void free_disk_buffer(char* b) override { delete[] b; }
  void update_stats_counters(lt::counters&) const override {}
  std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }
  void abort(bool) override {}
  // Nothing is batched: each job starts as soon as it is requested.
  void submit_jobs() override {}
  void settings_updated() override {}

 private:
  struct Storage {
    InfoHash key;
    const lt::file_storage* files = nullptr;  // null once removed
  };
  // A removed storage's key names no torrent: the store ignores it.
  Storage storage(lt::storage_index_t s) {
    std::lock_guard g(mu_);
    return storages_[s];
  }

  // The store lacks real bytes of a piece the library has all blocks of:
  // a hash of what is here would fail and the library would ban the peer
  // that sent the right data. The job fails instead (operation_aborted
  // keeps the torrent running), and the engine has the piece fetched again.
  void lost(const Storage& st, lt::piece_index_t piece) {
    if (!st.files) return;  // removed: nothing to fetch
    store_->mark_lost(st.key, static_cast<int>(piece));
    auto state = store_->piece_state(st.key, static_cast<int>(piece));
    log::warn("a piece was to be checked before the store held it",
              {{"hash", st.key.hex()},
               {"piece", static_cast<int>(piece)},
               {"blocks", state.blocks},
               {"blocks_held", state.blocks_written}});
  }
  static lt::storage_error not_held() {
    lt::storage_error se;
    se.ec = boost::asio::error::operation_aborted;
    se.operation = lt::operation_t::file_read;
    return se;
  }
  // SHA-1 of the piece: the held bytes, then zeros (pad) to its length.
  static lt::sha1_hash v1_hash(PieceBuffer& buf, int64_t piece_size) {
    lt::hasher h(buf.data(), static_cast<int>(std::min(buf.size(), piece_size)));
    static const std::vector<char> kZeros(kBlockSize, 0);
    for (int64_t left = piece_size - buf.size(); left > 0; left -= kBlockSize)
      h.update(kZeros.data(), static_cast<int>(std::min<int64_t>(left, kBlockSize)));
    return h.final();
  }
  // SHA-256 of the block at `offset` of a piece whose file ends `size2`
  // bytes into it; zero past that end.
  static lt::sha256_hash block_hash(PieceBuffer& buf, int64_t offset, int64_t size2) {
    if (offset >= size2) return {};
    int64_t len = std::min<int64_t>(kBlockSize, size2 - offset);
    if (offset + len <= buf.size())
      return lt::hasher256(buf.data() + offset, static_cast<int>(len)).final();
    std::vector<char> block(static_cast<size_t>(len), 0);
    int64_t held = std::clamp<int64_t>(buf.size() - offset, 0, len);
    if (held > 0) std::memcpy(block.data(), buf.data() + offset, static_cast<size_t>(held));
    return lt::hasher256(block.data(), static_cast<int>(len)).final();
  }

  lt::io_context& ioc_;
  std::shared_ptr<MemStore> store_;
  boost::asio::thread_pool hashers_;
  std::mutex mu_;
  lt::aux::vector<Storage, lt::storage_index_t> storages_;
  std::vector<lt::storage_index_t> free_;
};

}  // namespace

// The returned function holds its own reference to the store and passes it on to the disk object
// it creates, so the store lives at least as long as either of them.
lt::disk_io_constructor_type mem_disk_io(const std::shared_ptr<MemStore>& store) {
  return [store](lt::io_context& ioc, lt::settings_interface const&, lt::counters&) {
    return std::unique_ptr<lt::disk_interface>(new MemDiskIO(ioc, store));
  };
}

}  // namespace lanto::engine

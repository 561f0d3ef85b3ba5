/*
 * Serves libtorrent's disk jobs from a shared in-memory MemStore, so no torrent data touches a
 * file. A storage index handed out when a torrent is added maps to the info hash the store uses as
 * its key, and each data job translates the index before touching the store. Reads, writes and
 * clears finish inside the call, while whole-piece hashes go through a thread pool. Either way the
 * result is posted to the io_context, so a handler never runs inside the call that started its
 * job.
 */
#include "engine/detail/mem_disk_io.hpp"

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

  // The returned holder calls remove_torrent with its index when it is destroyed, which pairs each
  // open_torrent with one close_torrent.
  lt::storage_holder new_torrent(lt::storage_params const& p,
                                 std::shared_ptr<void> const&) override {
    InfoHash key = info_hash_of(p.info_hash);
    // The store takes its own lock, so it is called before `mu_` is taken: the two locks are never
    // nested.
    store_->open_torrent(key, p.files.total_size(), p.files.piece_length());
    std::lock_guard g(mu_);
    lt::storage_index_t idx;
    if (!free_.empty()) {
      idx = free_.back();
      free_.pop_back();
      keys_[idx] = key;
    } else {
      idx = keys_.end_index();
      keys_.push_back(key);
    }
    return lt::storage_holder(idx, *this);
  }

  // The store counts opens per torrent. If a re-add opens its storage before the old one closes,
  // the count goes from 1 to 2 and back to 1 here, and the pieces stay.
  void remove_torrent(lt::storage_index_t idx) override {
    std::optional<InfoHash> key;
    {
      std::lock_guard g(mu_);
      key = keys_[idx];
      keys_[idx].reset();
      // From here the next new_torrent may reuse the index for another torrent.
      free_.push_back(idx);
    }
    if (key) store_->close_torrent(*key);
  }

  void async_read(lt::storage_index_t s, lt::peer_request const& r,
                  std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler,
                  lt::disk_job_flags_t) override {
    // Ownership passes to the disk_buffer_holder built in the posted handler, which returns the
    // buffer through free_disk_buffer.
    char* buf = new char[static_cast<size_t>(r.length)];
    // All or nothing: the piece must be marked complete and the entire range must lie inside it,
    // otherwise nothing is copied.
    bool ok = store_->read_complete(key(s), static_cast<int>(r.piece), r.start, buf, r.length);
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
    // The bytes are copied before this returns, so `buf` need not outlive the call.
    store_->write(key(s), static_cast<int>(r.piece), r.start, buf, r.length);
    boost::asio::post(ioc_, [handler = std::move(handler)] { handler(lt::storage_error()); });
    // False tells libtorrent that the write queue is not full, so it keeps sending and the
    // observer is not needed.
    return false;
  }

  void async_hash(
      lt::storage_index_t s, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
      lt::disk_job_flags_t flags,
      std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)>
          handler) override {
    // Taken before the job is queued: the reference keeps the bytes alive even if the store evicts
    // the piece before a pool thread reaches it. It is null unless every block has been written.
    BufferRef buf = store_->whole_piece(key(s), static_cast<int>(piece));
    boost::asio::post(hashers_, [this, buf, v2, flags, piece, handler = std::move(handler)] {
      // A missing piece hashes to zeros: a mismatch, never an error.
      lt::sha1_hash h;
      if (buf) {
        // Without the v1 flag `h` stays zero and only the block hashes are computed.
        if (flags & lt::disk_interface::v1_hash)
          h = lt::hasher(buf->data(), static_cast<int>(buf->size())).final();
        // One SHA-256 per 16 KiB block, the last one possibly short. A 40000-byte piece gives
        // blocks of 16384, 16384 and 7232 bytes; a fourth entry would start at 49152, past the
        // end, and is cleared.
        for (size_t i = 0; i < static_cast<size_t>(v2.size()); ++i) {
          int64_t off = static_cast<int64_t>(i) * kBlockSize;
          if (off >= buf->size()) {
            v2[static_cast<std::ptrdiff_t>(i)].clear();
            continue;
          }
          int len = static_cast<int>(std::min<int64_t>(kBlockSize, buf->size() - off));
          v2[static_cast<std::ptrdiff_t>(i)] = lt::hasher256(buf->data() + off, len).final();
        }
      } else {
        for (auto& b : v2) b.clear();
      }
      // `v2` views the caller's memory, so it is filled before the handler is posted.
      boost::asio::post(ioc_, [handler, piece, h] { handler(piece, h, lt::storage_error()); });
    });
  }

  void async_hash2(
      lt::storage_index_t s, lt::piece_index_t piece, int offset, lt::disk_job_flags_t,
      std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)>
          handler) override {
    // Hashes a single block, at most 16 KiB, directly on the calling thread. The whole piece must
    // still be present; otherwise, or with an offset past its end, the hash stays zero.
    BufferRef buf = store_->whole_piece(key(s), static_cast<int>(piece));
    lt::sha256_hash h;
    if (buf && offset < buf->size()) {
      int len = static_cast<int>(std::min<int64_t>(kBlockSize, buf->size() - offset));
      h = lt::hasher256(buf->data() + offset, len).final();
    }
    boost::asio::post(
        ioc_, [handler = std::move(handler), piece, h] { handler(piece, h, lt::storage_error()); });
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
    // Dropped before the handler is posted, so blocks that arrive afterwards start a fresh buffer
    // instead of mixing with the old data.
    store_->clear_piece(key(s), static_cast<int>(index));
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
  // A removed storage's key names no torrent: the store ignores it.
  InfoHash key(lt::storage_index_t s) {
    std::lock_guard g(mu_);
    return keys_[s].value_or(InfoHash());
  }

  lt::io_context& ioc_;
  std::shared_ptr<MemStore> store_;
  boost::asio::thread_pool hashers_;
  std::mutex mu_;
  // An empty entry is a removed storage whose index waits in `free_`.
  lt::aux::vector<std::optional<InfoHash>, lt::storage_index_t> keys_;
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

// The memory piece store: every piece of every torrent lives in a pooled
// buffer that holds its real bytes (pad files are zeros, held nowhere); above capacity an eviction
// task frees the least recently used complete pieces outside the readers' protected windows, down
// to 90 %; a complete piece the library is writing again waits for its hash check. Knows nothing of
// the BitTorrent library; mem_disk_io adapts it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/info_hash.hpp"
#include "engine/pad_map.hpp"
#include "engine/piece_range.hpp"

namespace lanto::engine {

inline constexpr int kBlockSize = 16 * 1024;

// Memory of one piece, mapped from the kernel on its own (64 KiB and more):
// piece buffers are large and long-lived, and kept out of the allocator's
// arenas they neither fragment them nor hold freed pages there.
class PageBlock {
 public:
  PageBlock() = default;
  explicit PageBlock(int64_t len);
  ~PageBlock();
  PageBlock(PageBlock&& o) noexcept;
  PageBlock& operator=(PageBlock&& o) noexcept;
  char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  size_t len_ = 0;
};

// A piece buffer; shared so that hashing or a peer's read can finish with it
// after an eviction dropped it from the store.
struct BufferPools;
class PieceBuffer {
 public:
  PieceBuffer(std::shared_ptr<BufferPools> pools, int64_t len);
  ~PieceBuffer();  // the memory goes back to its pool
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  char* data() { return data_.data(); }
  int64_t size() const { return len_; }
  // The memory goes back to the kernel, not to the pool, when the last holder
  // lets go: what a closed torrent held is not kept for pieces to come.
  void discard() { discard_.store(true); }

 private:
  std::shared_ptr<BufferPools> pools_;
  int64_t len_;
  PageBlock data_;
  std::atomic<bool> discard_{false};
};
using BufferRef = std::shared_ptr<PieceBuffer>;

class MemStore : public std::enable_shared_from_this<MemStore> {
 public:
  // The capacity is in bytes; starts the eviction task unless told not to
  // (tests then call evict() themselves).
  static std::shared_ptr<MemStore> create(int64_t capacity, bool evict_task = true);
  ~MemStore();

  int64_t capacity() const { return capacity_; }
  int64_t used_bytes() const;

  // Source of the protected ranges (the engine's protected_ranges). Setting
  // another waits for a call in progress, so whatever the old source uses may
  // go once this returns.
  void set_protected(std::function<ProtectedMap()> fn);
  // Told which pieces an eviction freed (after the store's lock is released).
  void set_on_evicted(std::function<void(const InfoHash& key, const std::vector<int>& pieces)> fn);

  // A torrent's storage opens when its metadata is known; `pads` are its pad
  // files. Reopening a hash whose pieces were kept (see keep_on_close) finds
  // them again.
  void open_torrent(const InfoHash& key, int64_t total_size, int piece_length,
                    const PadMap& pads = {});
  // Frees every buffer of the torrent (back to the kernel, not the pool) and
  // forgets it, unless keep_on_close asked to keep it for the next open.
  void close_torrent(const InfoHash& key);
  void keep_on_close(const InfoHash& key);

  // Copies a block in; the piece takes a buffer at its first write. Bytes
  // that fall on a pad file are not kept.
  void write(const InfoHash& key, int piece, int offset, const char* data, int len);
  // The piece's buffer when every real byte of it has been written, for
  // hashing: it holds the piece's first `size()` bytes, and the rest of the
  // piece is pad (zeros).
  BufferRef whole_piece(const InfoHash& key, int piece);
  // Copies bytes of a complete piece (pad bytes as zeros); false when it is
  // not complete.
  bool read_complete(const InfoHash& key, int piece, int offset, char* dst, int len);
  // Copies bytes of a verified piece from offset: the count, 0 while the
  // piece is not complete (a peer's corrupt block never reaches a player).
  // `version` (when given) receives the store's change count as of this read.
  int64_t read_verified(const InfoHash& key, int piece, int offset, char* dst, int64_t len,
                        uint64_t* version = nullptr);
  // Waits until the store changed since `version` (a write, a completion, a
  // close), the context ends or the time passes.
  void wait_change(const Context& ctx, uint64_t version, Clock::duration at_most);

  void mark_complete(const InfoHash& key, int piece);
  // Marks the piece complete when every block of it is here; for a piece the
  // library counts as had (verified) whose completion alert is late or was
  // lost. True when the piece is complete afterwards.
  bool confirm_complete(const InfoHash& key, int piece);
  // Drops the piece's data (a failed hash check).
  void clear_piece(const InfoHash& key, int piece);
  // The library asked to hash the piece before the store held all its real
  // bytes (never sent, or dropped): no peer is to blame, and the library,
  // which counts the piece as downloaded, must be made to fetch it again.
  void mark_lost(const InfoHash& key, int piece);
  bool lost(const InfoHash& key, int piece) const;
  bool complete(const InfoHash& key, int piece) const;
  // Whether eviction freed the piece and nothing was written to it since:
  // the library then still counts it as had, and must be made to fetch it
  // again before a reader can have it.
  bool evicted(const InfoHash& key, int piece) const;
  // What the store holds of one piece, to explain a reader's wait.
  struct PieceState {
    bool complete = false;
    bool evicted = false;
    int blocks = 0;          // 16 KiB blocks of the piece's real bytes
    int blocks_written = 0;  // of them, arrived since the buffer was taken (or pad)
  };
  PieceState piece_state(const InfoHash& key, int piece) const;
  // Pieces without complete data, out of num_pieces.
  std::vector<int> incomplete_pieces(const InfoHash& key) const;

  // One eviction pass (the task calls it; tests call it directly).
  void evict();
  // Returns pooled free buffers, and the heap's free pages, to the kernel.
  void release_pools();
  // Bytes of free buffers kept for reuse.
  int64_t pooled_bytes() const;

 private:
  explicit MemStore(int64_t capacity);
  struct Piece;
  struct Torrent;
  Piece* piece_locked(const InfoHash& key, int piece);
  void kick();
  void evict_loop(const std::stop_token& st);

  const int64_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  int64_t used_ = 0;
  int64_t tick_ = 0;
  uint64_t version_ = 0;  // bumped by every change a waiting reader may care about
  std::map<InfoHash, std::unique_ptr<Torrent>> torrents_;
  std::mutex source_mu_;  // held while the protected ranges are asked for
  std::function<ProtectedMap()> protected_;
  std::function<void(const InfoHash&, const std::vector<int>&)> on_evicted_;

  // The one-slot eviction request.
  std::mutex kick_mu_;
  std::condition_variable_any kick_cv_;
  bool kicked_ = false;
  std::jthread evictor_;

  std::shared_ptr<BufferPools> pools_;
};

}  // namespace lanto::engine

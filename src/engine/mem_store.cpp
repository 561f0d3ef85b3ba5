#include "engine/mem_store.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace lanto::engine {

namespace {

// Smaller pieces come from the heap: a gigabyte of 16 KiB pieces as separate
// mappings could pass the kernel's limit on mappings per process.
constexpr size_t kMapAtLeast = size_t{64} * 1024;

void release(char* data, size_t len) {
  if (!data) return;
  if (len >= kMapAtLeast) {
    ::munmap(data, len);
  } else {
    delete[] data;
  }
}

}  // namespace

PageBlock::PageBlock(int64_t len) : len_(static_cast<size_t>(len)) {
  if (len_ < kMapAtLeast) {
    data_ = new char[len_];
    return;
  }
  void* p = ::mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();  // out of memory, as new would be
  data_ = static_cast<char*>(p);
}

PageBlock::~PageBlock() {
  release(data_, len_);
}

PageBlock::PageBlock(PageBlock&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), len_(std::exchange(o.len_, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& o) noexcept {
  if (this != &o) {
    release(data_, len_);
    data_ = std::exchange(o.data_, nullptr);
    len_ = std::exchange(o.len_, 0);
  }
  return *this;
}

// Free buffers by length, recycled for the next pieces of the same length.
struct BufferPools {
  std::mutex mu;
  std::map<int64_t, std::vector<PageBlock>> free;

  PageBlock take(int64_t len) {
    {
      std::lock_guard g(mu);
      auto& list = free[len];
      if (!list.empty()) {
        auto b = std::move(list.back());
        list.pop_back();
        return b;  // old contents are not cleared
      }
    }
    return PageBlock(len);
  }
  void give(int64_t len, PageBlock b) {
    std::lock_guard g(mu);
    free[len].push_back(std::move(b));
  }
};

PieceBuffer::PieceBuffer(std::shared_ptr<BufferPools> pools, int64_t len)
    : pools_(std::move(pools)), len_(len), data_(pools_->take(len)) {}

PieceBuffer::~PieceBuffer() {
  if (!discard_.load()) pools_->give(len_, std::move(data_));
}

struct MemStore::Piece {
  int64_t size = 0;  // 0 until the layout is known (see piece_locked)
  PieceLayout layout;
  BufferRef buf;
  std::vector<bool> written;  // per 16 KiB block
  int written_count = 0;
  bool complete = false;
  bool evicted = false;  // freed by eviction; cleared by the next write
  bool lost = false;     // hashed before its bytes were all here; cleared by a write or a re-add
  // The library writes the piece again (a re-added torrent fetching what it
  // no longer counts as had): spared until its hash check decides, since a
  // piece dropped half-way hashes wrong and its peer is blamed.
  bool rewriting = false;
  uint64_t completed_at = 0;  // the store's change count when it was marked complete
  int64_t accessed = 0;

  int blocks() const { return static_cast<int>((layout.stored + kBlockSize - 1) / kBlockSize); }
  // Forgets the data: no buffer, not complete, no block arrived. Returns the
  // buffer so the caller can let it go after the store's lock.
  BufferRef drop() {
    complete = false;
    rewriting = false;
    written.clear();
    written_count = 0;
    return std::move(buf);
  }
  bool has_all() const { return buf && written_count == blocks(); }
  // A fresh buffer: pad bytes inside it are zeros, and blocks wholly on pad
  // count as written (no peer sends them).
  void take(const std::shared_ptr<BufferPools>& pools) {
    buf = std::make_shared<PieceBuffer>(pools, layout.stored);
    written.assign(static_cast<size_t>(blocks()), false);
    written_count = 0;
    evicted = false;
    for (const ByteSpan& pad : layout.inner_pads) {
      std::memset(buf->data() + pad.first, 0, static_cast<size_t>(pad.size()));
      for (int b = 0; b < blocks(); ++b) {
        int64_t from = static_cast<int64_t>(b) * kBlockSize;
        int64_t to = std::min(from + kBlockSize, layout.stored);
        if (pad.first <= from && to <= pad.end && !written[static_cast<size_t>(b)]) {
          written[static_cast<size_t>(b)] = true;
          ++written_count;
        }
      }
    }
  }
  // Copies bytes of the piece from `offset`: what is held, then zeros (pad).
  void copy_out(int64_t offset, char* dst, int64_t len) const {
    int64_t held = std::clamp<int64_t>(layout.stored - offset, 0, len);
    if (held > 0) std::memcpy(dst, buf->data() + offset, static_cast<size_t>(held));
    if (held < len) std::memset(dst + held, 0, static_cast<size_t>(len - held));
  }
};

struct MemStore::Torrent {
  int64_t total_size = 0;
  int piece_length = 0;
  int num_pieces = 0;
  PadMap pads;
  int opens = 0;      // storages of the library open on this torrent
  bool keep = false;  // survive the close that ends the last storage (a re-add)
  std::map<int, Piece> pieces;

  int64_t piece_size(int i) const {
    if (i < num_pieces - 1) return piece_length;
    return total_size - static_cast<int64_t>(num_pieces - 1) * piece_length;
  }
};

std::shared_ptr<MemStore> MemStore::create(int64_t capacity, bool evict_task) {
  std::shared_ptr<MemStore> s(new MemStore(capacity));
  if (evict_task)
    s->evictor_ = std::jthread([raw = s.get()](const std::stop_token& st) { raw->evict_loop(st); });
  return s;
}

MemStore::MemStore(int64_t capacity)
    : capacity_(capacity), pools_(std::make_shared<BufferPools>()) {}

MemStore::~MemStore() {
  evictor_.request_stop();
  if (evictor_.joinable()) evictor_.join();
}

int64_t MemStore::used_bytes() const {
  std::lock_guard g(mu_);
  return used_;
}

void MemStore::set_protected(std::function<ProtectedMap()> fn) {
  std::lock_guard g(source_mu_);
  protected_ = std::move(fn);
}

void MemStore::set_on_evicted(std::function<void(const InfoHash&, const std::vector<int>&)> fn) {
  std::lock_guard g(mu_);
  on_evicted_ = std::move(fn);
}

void MemStore::open_torrent(const InfoHash& key, int64_t total_size, int piece_length,
                            const PadMap& pads) {
  std::lock_guard g(mu_);
  auto& t = torrents_[key];
  if (!t) t = std::make_unique<Torrent>();
  ++t->opens;
  t->keep = false;
  // A re-add counts the kept complete pieces as had: what the removed
  // instance was writing again is nobody's to finish.
  for (auto& [i, p] : t->pieces) {
    p.rewriting = false;
    p.lost = false;  // the re-add was told what the store lacks
  }
  t->pads = pads;
  t->total_size = total_size;
  t->piece_length = piece_length;
  t->num_pieces =
      piece_length > 0 ? static_cast<int>((total_size + piece_length - 1) / piece_length) : 0;
}

void MemStore::keep_on_close(const InfoHash& key) {
  std::lock_guard g(mu_);
  auto it = torrents_.find(key);
  if (it != torrents_.end()) it->second->keep = true;
}

void MemStore::close_torrent(const InfoHash& key) {
  std::vector<BufferRef> freed;  // released after the lock
  {
    std::lock_guard g(mu_);
    auto it = torrents_.find(key);
    if (it == torrents_.end()) return;
    // A re-add may open the new storage before the old one closes.
    if (--it->second->opens > 0) return;
    if (it->second->keep) {
      it->second->keep = false;
      return;
    }
    for (auto& [i, p] : it->second->pieces) {
      if (p.buf) {
        used_ -= p.layout.stored;
        p.buf->discard();
        freed.push_back(p.drop());
      }
    }
    torrents_.erase(it);
    ++version_;
  }
  changed_.notify_all();
}

MemStore::Piece* MemStore::piece_locked(const InfoHash& key, int piece) {
  auto it = torrents_.find(key);
  if (it == torrents_.end() || piece < 0 || piece >= it->second->num_pieces) return nullptr;
  Piece& p = it->second->pieces[piece];
  if (p.size == 0) {
    const Torrent& t = *it->second;
    p.size = t.piece_size(piece);
    p.layout = t.pads.layout(static_cast<int64_t>(piece) * t.piece_length, p.size);
  }
  return &p;
}

void MemStore::write(const InfoHash& key, int piece, int offset, const char* data, int len) {
  bool over = false;
  {
    std::lock_guard g(mu_);
    Piece* p = piece_locked(key, piece);
    // A block wholly on the pad at the piece's end holds nothing to keep.
    if (!p || offset < 0 || offset >= p->layout.stored) return;
    if (!p->buf) {
      p->take(pools_);
      used_ += p->layout.stored;
    }
    p->lost = false;
    if (p->complete) p->rewriting = true;
    int64_t n = std::min<int64_t>(len, p->layout.stored - offset);
    std::memcpy(p->buf->data() + offset, data, static_cast<size_t>(n));
    for (const ByteSpan& pad : p->layout.inner_pads) {
      int64_t from = std::max<int64_t>(pad.first, offset);
      int64_t to = std::min<int64_t>(pad.end, offset + n);
      if (from < to) std::memset(p->buf->data() + from, 0, static_cast<size_t>(to - from));
    }
    for (int64_t b = offset / kBlockSize; b * kBlockSize < offset + n; ++b) {
      if (!p->written[static_cast<size_t>(b)]) {
        p->written[static_cast<size_t>(b)] = true;
        ++p->written_count;
      }
    }
    p->accessed = ++tick_;
    ++version_;
    over = used_ > capacity_;
  }
  changed_.notify_all();
  if (over) kick();
}

BufferRef MemStore::whole_piece(const InfoHash& key, int piece) {
  std::lock_guard g(mu_);
  Piece* p = piece_locked(key, piece);
  if (!p) return nullptr;
  // A piece of pad alone is whole without a byte from anyone.
  if (!p->buf && p->layout.stored == 0) p->take(pools_);
  if (!p->has_all()) return nullptr;
  return p->buf;
}

bool MemStore::read_complete(const InfoHash& key, int piece, int offset, char* dst, int len) {
  std::lock_guard g(mu_);
  Piece* p = piece_locked(key, piece);
  if (!p || !p->complete || !p->buf || offset < 0 || offset + static_cast<int64_t>(len) > p->size)
    return false;
  p->copy_out(offset, dst, len);
  p->accessed = ++tick_;
  return true;
}

int64_t MemStore::read_verified(const InfoHash& key, int piece, int offset, char* dst, int64_t len,
                                uint64_t* version) {
  std::lock_guard g(mu_);
  if (version) *version = version_;
  Piece* p = piece_locked(key, piece);
  if (!p || !p->buf || !p->complete || offset < 0 || offset >= p->size) return 0;
  int64_t avail = p->size - offset;
  int64_t n = std::min(avail, len);
  p->copy_out(offset, dst, n);
  p->accessed = ++tick_;
  return n;
}

void MemStore::wait_change(const Context& ctx, uint64_t version, Clock::duration at_most) {
  std::unique_lock lk(mu_);
  ctx.wait_until(changed_, lk, Clock::now() + at_most, [&] { return version_ != version; });
}

void MemStore::mark_complete(const InfoHash& key, int piece) {
  {
    std::lock_guard g(mu_);
    Piece* p = piece_locked(key, piece);
    if (!p || !p->buf) return;  // a piece counts as complete only with its buffer
    p->complete = true;
    p->rewriting = false;
    p->completed_at = ++version_;
  }
  changed_.notify_all();
}

bool MemStore::confirm_complete(const InfoHash& key, int piece) {
  {
    std::lock_guard g(mu_);
    Piece* p = piece_locked(key, piece);
    if (!p || !p->has_all()) return false;
    if (p->complete) return true;
    p->complete = true;
    p->completed_at = ++version_;
  }
  changed_.notify_all();
  return true;
}

void MemStore::clear_piece(const InfoHash& key, int piece) {
  BufferRef gone;
  std::lock_guard g(mu_);
  Piece* p = piece_locked(key, piece);
  if (!p) return;
  if (p->buf) used_ -= p->layout.stored;
  gone = p->drop();
  p->evicted = false;  // the library knows it lacks the piece
  p->lost = false;
}

void MemStore::mark_lost(const InfoHash& key, int piece) {
  std::lock_guard g(mu_);
  if (Piece* p = piece_locked(key, piece)) p->lost = true;
}

bool MemStore::lost(const InfoHash& key, int piece) const {
  std::lock_guard g(mu_);
  auto it = torrents_.find(key);
  if (it == torrents_.end()) return false;
  auto pit = it->second->pieces.find(piece);
  return pit != it->second->pieces.end() && pit->second.lost;
}

bool MemStore::complete(const InfoHash& key, int piece) const {
  std::lock_guard g(mu_);
  auto it = torrents_.find(key);
  if (it == torrents_.end()) return false;
  auto pit = it->second->pieces.find(piece);
  return pit != it->second->pieces.end() && pit->second.complete && pit->second.buf;
}

bool MemStore::evicted(const InfoHash& key, int piece) const {
  std::lock_guard g(mu_);
  auto it = torrents_.find(key);
  if (it == torrents_.end()) return false;
  auto pit = it->second->pieces.find(piece);
  return pit != it->second->pieces.end() && pit->second.evicted;
}

MemStore::PieceState MemStore::piece_state(const InfoHash& key, int piece) const {
  std::lock_guard g(mu_);
  PieceState st;
  auto it = torrents_.find(key);
  if (it == torrents_.end() || piece < 0 || piece >= it->second->num_pieces) return st;
  const Torrent& t = *it->second;
  st.blocks = static_cast<int>(
      (t.pads.layout(static_cast<int64_t>(piece) * t.piece_length, t.piece_size(piece)).stored +
       kBlockSize - 1) /
      kBlockSize);
  auto pit = t.pieces.find(piece);
  if (pit == t.pieces.end()) return st;
  const Piece& p = pit->second;
  st.complete = p.complete && p.buf;
  st.evicted = p.evicted;
  st.blocks_written = p.buf ? p.written_count : 0;
  return st;
}

std::vector<int> MemStore::incomplete_pieces(const InfoHash& key) const {
  std::lock_guard g(mu_);
  std::vector<int> out;
  auto it = torrents_.find(key);
  if (it == torrents_.end()) return out;
  const Torrent& t = *it->second;
  for (int i = 0; i < t.num_pieces; ++i) {
    auto pit = t.pieces.find(i);
    if (pit != t.pieces.end() && pit->second.complete && pit->second.buf) continue;
    // A piece of pad alone is never missing: nobody could send it.
    if (!t.pads.empty() &&
        t.pads.layout(static_cast<int64_t>(i) * t.piece_length, t.piece_size(i)).stored == 0)
      continue;
    out.push_back(i);
  }
  return out;
}

void MemStore::kick() {
  {
    std::lock_guard g(kick_mu_);
    kicked_ = true;  // a pending request absorbs this one
  }
  kick_cv_.notify_one();
}

void MemStore::evict_loop(const std::stop_token& st) {
  for (;;) {
    {
      std::unique_lock lk(kick_mu_);
      if (!kick_cv_.wait(lk, st, [&] { return kicked_; })) return;
      kicked_ = false;
    }
    evict();
  }
}

void MemStore::evict() {
  // The engine's lock is taken (and released) before ours. A piece completed
  // after the ranges were asked for may already be a reader's next piece: it
  // is judged by another pass, against newer ranges.
  uint64_t asked_at = 0;
  {
    std::lock_guard g(mu_);
    asked_at = version_;
  }
  bool newer = false;
  ProtectedMap prot;
  {
    std::lock_guard g(source_mu_);
    if (protected_) prot = protected_();
  }

  std::map<InfoHash, std::vector<int>> evicted;
  std::vector<BufferRef> freed;  // buffers go back to the pools after the lock
  std::function<void(const InfoHash&, const std::vector<int>&)> notify;
  {
    std::lock_guard g(mu_);
    notify = on_evicted_;
    struct Cand {
      int64_t accessed;
      const InfoHash* key;
      int index;
      Piece* piece;
    };
    std::vector<Cand> cands;
    for (auto& [key, t] : torrents_) {
      auto pit = prot.find(key);
      for (auto& [i, p] : t->pieces) {
        if (!p.buf || !p.complete || p.rewriting) continue;
        if (p.completed_at > asked_at) {
          newer = true;
          continue;
        }
        bool guarded = false;
        if (pit != prot.end()) {
          for (const PieceRange& r : pit->second) guarded = guarded || r.contains(i);
        }
        if (!guarded) cands.push_back({p.accessed, &key, i, &p});
      }
    }
    std::sort(cands.begin(), cands.end(),
              [](const Cand& a, const Cand& b) { return a.accessed < b.accessed; });
    const int64_t target = capacity_ * 9 / 10;
    for (const Cand& c : cands) {
      if (used_ <= target) break;
      used_ -= c.piece->layout.stored;
      freed.push_back(c.piece->drop());
      c.piece->evicted = true;
      evicted[*c.key].push_back(c.index);
    }
  }
  freed.clear();
  if (newer) kick();
  if (notify) {
    for (const auto& [key, pieces] : evicted) notify(key, pieces);
  }
}

int64_t MemStore::pooled_bytes() const {
  std::lock_guard g(pools_->mu);
  int64_t n = 0;
  for (const auto& [len, list] : pools_->free) n += len * static_cast<int64_t>(list.size());
  return n;
}

void MemStore::release_pools() {
  {
    std::map<int64_t, std::vector<PageBlock>> gone;  // unmapped after the lock
    std::lock_guard g(pools_->mu);
    gone.swap(pools_->free);
  }
  ::malloc_trim(0);  // what the dropped torrent's peers and lists freed
}

}  // namespace lanto::engine

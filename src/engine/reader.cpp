#include "engine/reader.hpp"

#include <fmt/format.h>

#include "engine/detail/entry.hpp"
#include "engine/detail/lt_client.hpp"
#include "engine/engine.hpp"

namespace lanto::engine {

namespace {
constexpr auto kWaitSlice = std::chrono::milliseconds(500);
// A reader that has waited this long for one piece logs why (once).
constexpr auto kStallReport = std::chrono::seconds(10);
}  // namespace

Reader::Reader(std::shared_ptr<Engine> e, std::shared_ptr<Entry> en, int file, Context ctx)
    : name(en->files[static_cast<size_t>(file)].path),
      size(en->files[static_cast<size_t>(file)].size),
      e_(std::move(e)),
      en_(std::move(en)),
      file_offset_(en_->file_offsets[static_cast<size_t>(file)]),
      ctx_(std::move(ctx)) {}

Reader::~Reader() {
  (void)close();
}

Result<std::unique_ptr<Reader>> Engine::stream(const Context& ctx, const InfoHash& hash, int file) {
  auto en = lookup(ctx, hash);
  if (!en) return not_open();
  if (file < 0 || file >= static_cast<int>(en->files.size()))
    return fail(fmt::format("no file {}", file), Kind::not_found);
  // A torrent the library stopped would answer with headers and no bytes.
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
  }
  if (auto state = cl_->state(h); state && state->starts_with("error: "))
    return fail(wrap("the torrent stopped", Error(state->substr(7), Kind::invalid)));
  std::unique_ptr<Reader> r(new Reader(shared_from_this(), en, file, ctx));
  add_reader(en, r.get());
  return r;
}

Result<int64_t> Reader::read(char* dst, int64_t n) {
  if (closed_) return fail("reader is closed");
  int64_t p = pos.load();
  if (p >= size) return fail("EOF", Kind::eof);
  if (n <= 0) return 0;
  const int64_t abs = file_offset_ + p;
  const int64_t l = en_->piece_length;
  const int piece = static_cast<int>(abs / l);
  const int in_piece = static_cast<int>(abs % l);
  const int64_t want = std::min({n, size - p, l - in_piece});

  bool waited = false;
  const auto since = Clock::now();
  bool reported = false;
  for (;;) {
    uint64_t version = 0;
    int64_t got = e_->store_->read_verified(en_->key, piece, in_piece, dst, want, &version);
    if (piece != wished_piece_ || en_->epoch.load() != wished_epoch_) {
      wished_piece_ = piece;
      wished_epoch_ = en_->epoch.load();
      e_->update_wanted(en_);
    }
    if (got > 0) {
      pos.fetch_add(got);
      consumed.fetch_add(got);
      return got;
    }
    if (auto err = ctx_.err()) return fail(*err);
    if (en_->gone) return not_open();  // see Engine::lost
    if (waited) {
      // The library still counts a piece the store evicted as had. (A piece
      // merely not marked complete yet, its alert on the way, is not one.)
      lt::torrent_handle h;
      {
        std::lock_guard g(e_->mu_);
        h = en_->t;
      }
      auto have = e_->cl_->have_piece(h, piece);
      if (!have && e_->lost(en_)) return not_open();
      bool had = have.value_or(false);
      // A piece the store lost before its check (see MemStore::mark_lost)
      // is as good as evicted: the library waits for a check that never passes.
      if ((had && e_->store_->evicted(en_->key, piece)) || e_->store_->lost(en_->key, piece)) {
        e_->refetch(en_, ctx_, piece);
      } else if (had && e_->store_->confirm_complete(en_->key, piece)) {
        continue;  // verified by the library; its alert is late (or was dropped)
      } else if (!had) {
        // Only when no peer is connected; a stopped torrent ends the read.
        if (auto stopped = e_->reconnect(en_)) return fail(wrap("the torrent stopped", *stopped));
      }
      if (!reported && Clock::now() - since >= kStallReport) {
        reported = true;
        e_->explain_wait(en_, piece);
      }
    }
    e_->store_->wait_change(ctx_, version, kWaitSlice);
    waited = true;
  }
}

Result<int64_t> Reader::seek(int64_t offset, Whence whence) {
  int64_t base = whence == Whence::start ? 0 : whence == Whence::current ? pos.load() : size;
  int64_t np = base + offset;
  if (np < 0) return fail("seek to a negative position", Kind::invalid);
  pos.store(np);
  return np;
}

Outcome Reader::close() {
  if (closed_) return {};
  closed_ = true;
  e_->remove_reader(en_, this);
  return {};
}

}  // namespace lanto::engine

// Preloads: the end of a file first (players read the index there), then its
// head, in the background with progress, before the player starts.
#include "engine/preload.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/detail/entry.hpp"
#include "engine/detail/lt_client.hpp"
#include "engine/engine.hpp"
#include "engine/reader.hpp"

namespace lanto::engine {

namespace {

std::string preload_key(const InfoHash& hash, int file) {
  return fmt::format("{}/{}", hash.hex(), file);
}

// Reads `len` bytes from `start`; an end of data with the last bytes is fine.
Outcome read_part(Reader& r, PreloadRec& rec, int64_t start, int64_t len, std::vector<char>& buf) {
  auto s = r.seek(start, Whence::start);
  if (!s) return fail(s.error());
  int64_t left = len;
  while (left > 0) {
    auto n = r.read(buf.data(), std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    if (!n) {
      if (n.error().is(Kind::eof) && left == 0) break;
      return fail(n.error());
    }
    left -= *n;
    rec.done.fetch_add(*n);
    rec.last_byte_ms.store(steady_ms());
  }
  return {};
}

}  // namespace

Outcome Engine::preload(const Context&, const InfoHash& hash, int file) {
  const std::string key = preload_key(hash, file);
  {
    std::lock_guard g(pre_mu_);
    auto it = preloads_.find(key);
    if (it != preloads_.end() && !it->second->error()) return {};  // running, or done well
  }
  // Independent of the caller: the preload outlives the request that started it.
  Context ctx = Context::background().with_timeout(kPreloadDeadline);
  auto reader = stream(ctx, hash, file);
  if (!reader) {
    ctx.cancel();
    return fail(reader.error());
  }
  // The engine waits for its preloads as it ends, so their readers need not
  // keep it alive; and must not, or the last owner's release would end the
  // engine on the preload's own thread, which the engine waits for.
  (*reader)->e_ = std::shared_ptr<Engine>(std::shared_ptr<Engine>{}, this);
  auto rec = std::make_shared<PreloadRec>();
  const int64_t size = (*reader)->size;
  const int64_t head = std::min(size, kPreloadHead);
  const int64_t tail = std::min(size - head, kPreloadTail);
  rec->total = head + tail;
  rec->last_byte_ms.store(steady_ms());
  rec->ctx = ctx;
  rec->en = (*reader)->en_;
  {
    std::lock_guard g(pre_mu_);
    auto it = preloads_.find(key);
    if (it != preloads_.end() && !it->second->error()) {
      ctx.cancel();  // another call started it meanwhile
      return {};
    }
    preloads_[key] = rec;  // replaces a failed one
  }
  // Owned by the engine, which cancels and waits for its preloads as it goes.
  preload_tasks_.spawn(
      [rec, r = std::shared_ptr<Reader>(std::move(*reader)), head, tail, size]() mutable {
        std::vector<char> buf(static_cast<size_t>(kPreloadBuffer));
        auto done = read_part(*r, *rec, size - tail, tail, buf);
        if (done) done = read_part(*r, *rec, 0, head, buf);
        if (!done) rec->set_error(done.error());
        (void)r->close();
        r.reset();
        rec->cancel();
      });
  return {};
}

std::optional<PreloadStatus> Engine::preload_status(const InfoHash& hash, int file) {
  std::shared_ptr<PreloadRec> rec;
  {
    std::lock_guard g(pre_mu_);
    auto it = preloads_.find(preload_key(hash, file));
    if (it == preloads_.end()) return std::nullopt;
    rec = it->second;
  }
  PreloadStatus st;
  st.done = rec->done.load();
  st.total = rec->total;
  st.ready = st.done >= st.total;
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = rec->en->t;
  }
  Client::Stats stats = cl_->stats(h).value_or(Client::Stats{});
  st.peers = stats.peers;
  st.down_bps = stats.rate;
  if (auto err = rec->error()) {
    st.error = err->is(Kind::deadline) ? "no data from peers" : err->text();
    st.error_kind = source_failure(*err);
  } else if (!st.ready) {
    auto quiet = std::chrono::milliseconds(steady_ms() - rec->last_byte_ms.load());
    st.stalled = quiet >= kPreloadStall;
  }
  return st;
}

void Engine::cancel_preload(const InfoHash& hash, int file) {
  std::shared_ptr<PreloadRec> rec;
  {
    std::lock_guard g(pre_mu_);
    auto it = preloads_.find(preload_key(hash, file));
    if (it == preloads_.end()) return;
    rec = it->second;
    preloads_.erase(it);
  }
  rec->cancel();
}

}  // namespace lanto::engine

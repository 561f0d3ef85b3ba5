// Why a reader waits: one warning with what the store, the wishes and the
// peers say about the piece, so that a stall explains itself.
#include <fmt/format.h>

#include "base/log.hpp"
#include "engine/detail/entry.hpp"
#include "engine/detail/lt_client.hpp"
#include "engine/engine.hpp"
#include "engine/mem_store.hpp"

namespace lanto::engine {

namespace {

std::string store_says(const MemStore::PieceState& st) {
  if (st.complete) return "complete";
  if (st.evicted) return "evicted";
  if (st.blocks_written > 0) return fmt::format("{} of {} blocks", st.blocks_written, st.blocks);
  return "absent";
}

double mib(int64_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
}

}  // namespace

void Engine::explain_wait(const std::shared_ptr<Entry>& en, int piece) {
  int prio = 0;
  bool deadline = false;
  {
    std::lock_guard w(en->wish_mu);
    if (static_cast<size_t>(piece) < en->told_prio.size())
      prio = en->told_prio[static_cast<size_t>(piece)];
    deadline = en->told_deadlines.count(piece) > 0;
  }
  lt::torrent_handle h;
  {
    std::lock_guard g(mu_);
    h = en->t;
  }
  auto had = cl_->have_piece(h, piece);
  auto holders = cl_->holders(h, piece).value_or(Client::Holders{});
  std::string state = cl_->state(h).value_or("gone");
  log::warn("a reader waits for a piece",
            {{"name", en->name},
             {"piece", piece},
             {"in_store", store_says(store_->piece_state(en->key, piece))},
             {"library_has", had ? (*had ? "yes" : "no") : "torrent gone"},
             {"torrent", state},
             {"priority", prio},
             {"deadline", deadline},
             {"peers_with_piece", holders.with_piece},
             {"peers", holders.peers},
             {"store_used_mb", mib(store_->used_bytes())},
             {"cache_mb", mib(store_->capacity())}});
}

}  // namespace lanto::engine

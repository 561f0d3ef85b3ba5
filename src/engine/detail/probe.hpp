// What tests may see inside the engine: its store, one reaper pass, and how
// often a torrent was re-added to fetch evicted pieces.
#pragma once

#include "engine/detail/entry.hpp"
#include "engine/engine.hpp"
#include "engine/mem_store.hpp"

namespace lanto::engine {

struct EngineProbe {
  static MemStore& store(Engine& e) { return *e.store_; }
  static void reap_now(Engine& e) { e.reap_now(); }
  static int readds(Engine& e, const InfoHash& hash) {
    std::lock_guard g(e.mu_);
    auto it = e.torrents_.find(hash);
    return it == e.torrents_.end() ? -1 : it->second->readds.load();
  }
};

}  // namespace lanto::engine

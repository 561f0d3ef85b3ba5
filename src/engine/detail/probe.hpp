// What tests may see inside the engine: its store and one reaper pass.
#pragma once

#include "engine/engine.hpp"
#include "engine/mem_store.hpp"

namespace lanto::engine {

struct EngineProbe {
  static MemStore& store(Engine& e) { return *e.store_; }
  static void reap_now(Engine& e) { e.reap_now(); }
};

}  // namespace lanto::engine

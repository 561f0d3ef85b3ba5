// The memory store as libtorrent's disk I/O subsystem.
#pragma once

#include <memory>

#include <libtorrent/session_params.hpp>

#include "engine/mem_store.hpp"

namespace lanto::engine {

// A disk_io_constructor for session_params: every torrent's storage is the store.
lt::disk_io_constructor_type mem_disk_io(const std::shared_ptr<MemStore>& store);

}  // namespace lanto::engine

// Disconnects peers that never answer a cancelled request.
//
// With the fast extension a peer must answer each cancel with the block or a
// reject; until one comes the library keeps the block in that peer's queue,
// and a queue full of such blocks lets nothing new be asked of the peer. Some
// seeders (Transmission among them) drop cancelled requests without a word,
// so after a seek's deadline cancels what was in flight, a stream whose only
// seeder is one of them would wait forever. A cancel unanswered for
// kCancelAnswerTime ends the connection; the library connects again with an
// empty queue.
#pragma once

#include <chrono>
#include <memory>

#include <libtorrent/extensions.hpp>

namespace lanto::engine {

inline constexpr std::chrono::seconds kCancelAnswerTime{3};

// The session extension (one instance serves every torrent and peer).
std::shared_ptr<lt::plugin> cancel_watch_plugin();

}  // namespace lanto::engine

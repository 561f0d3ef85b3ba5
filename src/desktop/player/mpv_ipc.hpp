// mpv's JSON IPC over its Unix socket: commands out, one JSON object per
// line in (replies and events). Blocking, for one thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace lanto::desktop {

class MpvIpc {
 public:
  // Connects to the socket mpv made, trying until `limit` has passed (mpv
  // makes it a moment after it starts).
  static Result<std::unique_ptr<MpvIpc>> connect(const std::string& path,
                                                 std::chrono::milliseconds limit);
  ~MpvIpc();
  MpvIpc(const MpvIpc&) = delete;
  MpvIpc& operator=(const MpvIpc&) = delete;

  // Sends {"command": [...]}; false once mpv is gone.
  bool command(const nlohmann::json& args);
  // The next message, waiting at most `limit`: an object, nothing when the
  // time passed, or an error of Kind::eof once mpv closed the socket.
  Result<std::optional<nlohmann::json>> next(std::chrono::milliseconds limit);

 private:
  explicit MpvIpc(int fd) : fd_(fd) {}
  int fd_;
  std::string buffered_;
};

// A socket path for one player run in the runtime folder (else /tmp).
std::string mpv_socket_path();

}  // namespace lanto::desktop

// Whether the window has a display to open on, asked before Qt is started
// (Qt ends the process when its display does not answer).
#pragma once

#include <optional>
#include <string>

namespace lanto::desktop {

// Where an X11 DISPLAY value points: a local socket path, or a host and a
// TCP port; none when the value cannot be read.
struct XAddress {
  std::string socket_path;  // local: "/tmp/.X11-unix/X<n>"
  std::string host;         // remote: host name, port 6000 + n
  int port = 0;
};
std::optional<XAddress> parse_x_display(const std::string& display);

// Empty when a display answers; else the reason, for the viewer.
std::string missing_display();

}  // namespace lanto::desktop

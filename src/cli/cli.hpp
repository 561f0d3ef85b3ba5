// The command line: one executable, several roles chosen by the first argument.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/version.hpp"
#include "config/config.hpp"

namespace lanto::cli {

// The roles that come with the desktop build.
// The flag the tray daemon starts its window with.
inline constexpr const char* kDaemonWindowFlag = "--daemon-window";

struct DesktopRoles {
  // `lanto ui <url>`; `daemon` when the tray daemon started it (its exit
  // then stops the service: "lanto ui <url> --daemon-window").
  Outcome (*window)(const std::string& base, bool daemon) = nullptr;
  // `lanto`: the tray daemon, given the base URL and serve_with.
  Outcome (*tray)(const std::string& base,
                  const std::function<Error(const Context&, std::function<void()>)>& serve) =
      nullptr;
  // `lanto open ARG…`: hands each ARG to the instance at base.
  Outcome (*open)(const std::string& base, const std::vector<std::string>& args) = nullptr;
};

// Runs the role named by args (the arguments after the program name).
Outcome run(const std::vector<std::string>& args, DesktopRoles roles = {});
// Loads the configuration, creates the Server and serves until that fails
// or `stop` ends.
Error serve_with(const Context& stop, const std::function<void()>& quit);
// "http://127.0.0.1:" + the port part of listen (after its last ":").
std::string base_url(const config::Config& cfg);

int main(int argc, char** argv, DesktopRoles roles = {});

}  // namespace lanto::cli

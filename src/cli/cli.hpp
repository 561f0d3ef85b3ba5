// The command line: one executable, several roles chosen by the first argument.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/version.hpp"
#include "config/config.hpp"

namespace lanto::cli {

// The window's role, when this build has the window: runs `lanto ui <url>`.
using WindowRole = Outcome (*)(const std::string& base);

// Runs the role named by args (the arguments after the program name).
Outcome run(const std::vector<std::string>& args, WindowRole window = nullptr);
// Loads the configuration, creates the Server and serves until that fails.
Error serve_with(std::function<void()> quit);
// "http://127.0.0.1:" + the port part of listen (after its last ":").
std::string base_url(const config::Config& cfg);

// True when this program answers GET <base>/api/ping with "lanto" within 1 s.
bool ping(const std::string& base);
// Returns when nothing answers the ping any more, or after about 20 seconds.
void wait_gone(const std::string& base);

int main(int argc, char** argv, WindowRole window = nullptr);

}  // namespace lanto::cli

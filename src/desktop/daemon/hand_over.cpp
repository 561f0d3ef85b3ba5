#include "desktop/daemon/hand_over.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/http_client.hpp"
#include "base/instance.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace lanto::desktop {

namespace {

// A started daemon's service answers within this.
constexpr int kReadyPings = 120;
constexpr auto kPingGap = std::chrono::milliseconds(250);

// service.log starts over above this, as window.log does.
constexpr std::uintmax_t kMostLogBytes = 4u << 20;

// Starts `lanto args…` in a session of its own: it outlives this process
// (and the browser or file manager that ran it), writing to service.log in
// the configuration folder.
Outcome start_apart(const std::vector<std::string>& args) {
  std::string path = paths::own_executable();
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // What it says goes to a log of its own: the browser's pipe it would
  // inherit closes when the browser is done with this process.
  std::string folder = paths::program_config_dir();
  (void)paths::make_dirs(folder, 0755);
  std::string log = paths::join(folder, "service.log");
  std::error_code ec;
  bool big = std::filesystem::file_size(log, ec) > kMostLogBytes && !ec;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | (big ? O_TRUNC : O_APPEND), 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  // Nothing else of the browser's: its descriptors, or its folder (which
  // would keep a mount busy for as long as lanto runs).
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawn_file_actions_addchdir_np(&files, "/");
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (err != 0) return fail(path + ": " + std::strerror(err));
  return {};
}

// POST /api/opening; whether a window is there to take it.
Result<bool> hand(const std::string& base, const HandOver& h) {
  httpc::Request req;
  req.method = "POST";
  req.url = base + "/api/opening";
  req.headers = {{"X-Lanto", "1"}, {"Content-Type", "application/json"}};
  // A path need not be UTF-8: its odd bytes go as U+FFFD, and the window
  // then says the file is not there, rather than this process failing.
  req.body = nlohmann::json{{"kind", h.kind}, {"value", h.value}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.timeout = std::chrono::seconds(10);
  auto got = httpc::fetch(Context::background(), req);
  if (!got) return fail(got.error());
  if (got->status != 200) return fail("handing over: " + got->status_line + ": " + got->body);
  auto j = nlohmann::json::parse(got->body, nullptr, false);
  return j.is_object() && j.value("window", false);
}

}  // namespace

HandOver hand_over_of(const std::string& arg) {
  if (text::starts_with_any_case(arg, "magnet:")) return {"magnet", arg};
  if (text::starts_with_any_case(arg, "http://") || text::starts_with_any_case(arg, "https://"))
    return {"url", arg};
  std::string path = arg;
  if (text::starts_with_any_case(arg, "file://")) {
    std::string rest = arg.substr(7);
    // file://host/path: this machine's own host part is dropped.
    size_t slash = rest.find('/');
    std::string encoded = slash == std::string::npos ? rest : rest.substr(slash);
    path = text::percent_decode(encoded, false).value_or(encoded);
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return {"file", ec ? path : absolute.lexically_normal().string()};
}

Outcome run_open(const std::string& base, const std::vector<std::string>& args) {
  bool started = false;
  if (!instance::ping(base)) {
    log::info("no lanto runs: starting it");
    if (auto s = start_apart({}); !s) return fail(wrap("starting lanto", s.error()));
    started = true;
    int i = 0;
    while (i < kReadyPings && !instance::ping(base)) {
      std::this_thread::sleep_for(kPingGap);
      ++i;
    }
    if (i == kReadyPings) return fail("lanto did not start: nothing answers at " + base);
  }
  bool window = false;
  for (const std::string& arg : args) {
    auto answer = hand(base, hand_over_of(arg));
    if (!answer) return fail(answer.error());
    window = window || *answer;
  }
  // A daemon started here opens its window, which takes them.
  if (!window && !started) return start_apart({"ui", base});
  return {};
}

}  // namespace lanto::desktop

// Median time from exec of `lanto serve` to its first answered GET /api/ping,
// over a number of runs, each with a fresh configuration folder.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "base/http_client.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono;
using namespace lanto;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    testkit::TempDir home;
    int port = testkit::free_port();
    std::string dir = home.file("cfg/lanto");
    std::system(("mkdir -p " + dir).c_str());
    std::ofstream(dir + "/config.toml")
        << "listen = \"127.0.0.1:" << port << "\"\nextra_trackers = []\nupdate_url = \"\"\nconfig_version = 1\n";
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/ping";
    auto start = steady_clock::now();
    testkit::Child child({LANTO_BIN_PATH, "serve"},
                         {{"XDG_CONFIG_HOME", home.file("cfg")}, {"XDG_CACHE_HOME", home.file("cache")}},
                         home.file("stderr.log"));
    bool up = false;
    while (steady_clock::now() - start < seconds(30)) {
      auto r = httpc::fetch(Context::background(), {.url = url, .timeout = milliseconds(500)});
      if (r && r->body == "lanto") {
        up = true;
        break;
      }
      std::this_thread::sleep_for(microseconds(500));
    }
    auto took = duration<double, std::milli>(steady_clock::now() - start).count();
    child.kill_now();
    if (!up) {
      std::fprintf(stderr, "run %d: no answer within 30 s\n", i);
      return 1;
    }
    ms.push_back(took);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("startup: exec to first /api/ping answer, %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n",
              runs, ms[ms.size() / 2], ms.front(), ms.back());
  return 0;
}

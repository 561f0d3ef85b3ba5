// Median time from exec of `lanto serve` to its first answered GET /api/ping:
// a first start (fresh folders: the catalog is laid out) and a later start
// (the same folders again: the catalog is only decoded and checked).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/http_client.hpp"
#include "testkit/testkit.hpp"

using namespace std::chrono;
using namespace lanto;

namespace {

// Milliseconds until the service answers, or a negative number.
double start_once(const testkit::TempDir& home) {
  int port = testkit::free_port();
  std::string dir = home.file("cfg/lanto");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/config.toml")
      << "listen = \"127.0.0.1:" << port
      << "\"\nextra_trackers = []\nupdate_url = \"\"\nconfig_version = 1\n";
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/ping";
  auto start = steady_clock::now();
  testkit::Child child(
      {LANTO_BIN_PATH, "serve"},
      {{"XDG_CONFIG_HOME", home.file("cfg")}, {"XDG_CACHE_HOME", home.file("cache")}},
      home.file("stderr.log"));
  while (steady_clock::now() - start < seconds(30)) {
    auto r = httpc::fetch(Context::background(), {.url = url, .timeout = milliseconds(500)});
    if (r && r->body == "lanto") {
      double took = duration<double, std::milli>(steady_clock::now() - start).count();
      child.kill_now();
      return took;
    }
    std::this_thread::sleep_for(microseconds(500));
  }
  child.kill_now();
  return -1;
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf(
      "%s: exec to first /api/ping answer, %zu runs: median %.1f ms, min %.1f ms, max %.1f ms\n",
      what, ms.size(), ms[ms.size() / 2], ms.front(), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  std::vector<double> first, later;
  for (int i = 0; i < runs; ++i) {
    testkit::TempDir home;
    double a = start_once(home);
    double b = start_once(home);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "run %d: no answer within 30 s\n", i);
      return 1;
    }
    first.push_back(a);
    later.push_back(b);
  }
  report("first start (lays out the catalog)", first);
  report("later start", later);
  return 0;
}

// A small stand-alone fuzzing driver for the LLVMFuzzerTestOneInput targets,
// for compilers without libFuzzer (clang 14 on Debian 12 cannot compile the
// project's std::expected code). It mutates the seed files (bit flips, byte
// sets, inserts, deletes, splices, truncations) for a bounded time.
// Usage: <target> <seconds> [seed files...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int secs = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<std::string> pool = {""};
  for (int i = 2; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    pool.push_back(ss.str());
  }
  std::mt19937_64 rng(12345);
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string in = pool[pick(pool.size())];
    int edits = 1 + static_cast<int>(pick(8));
    for (int e = 0; e < edits; ++e) {
      switch (pick(6)) {
        case 0:
          if (!in.empty()) in[pick(in.size())] ^= static_cast<char>(1 << pick(8));
          break;
        case 1:
          if (!in.empty()) in[pick(in.size())] = static_cast<char>(pick(2) ? 0xFF : pick(256));
          break;
        case 2:
          in.insert(pick(in.size() + 1), std::string(1 + pick(8), static_cast<char>(pick(256))));
          break;
        case 3:
          if (!in.empty()) in.erase(pick(in.size()), 1 + pick(16));
          break;
        case 4: {
          const std::string& other = pool[pick(pool.size())];
          if (!other.empty())
            in.insert(pick(in.size() + 1), other.substr(pick(other.size()), 1 + pick(64)));
          break;
        }
        default:
          in.resize(pick(in.size() + 1));
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
    if (pool.size() < 256 && pick(64) == 0) pool.push_back(in);
    ++runs;
  }
  std::printf("%llu runs in %d s, no crash\n", static_cast<unsigned long long>(runs), secs);
  return 0;
}

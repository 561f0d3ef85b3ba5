// The release archive, unpacked by the self-update's untar, and `inside`.
// Properties: nothing is ever written outside the target folder (the folder
// beside it stays empty), whatever the entry names and types; `inside`
// returns only paths strictly inside its folder, with no "." or ".."
// component and no doubled slash.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "check.hpp"
#include "update/untar.hpp"

namespace fs = std::filesystem;
using namespace lanto;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "untar-fuzz-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    if (!made) std::abort();
    return fs::path(made);
  }();
  return dir;
}

void check_inside(std::string_view name) {
  const std::string folder = "/srv/app/.lanto-update-x";
  auto p = update::inside(folder, name);
  if (!p) return;
  LANTO_FUZZ_CHECK(p->starts_with(folder + "/") && p->size() > folder.size() + 1);
  for (std::string_view part : {"/./", "/../", "//"})
    LANTO_FUZZ_CHECK(p->find(part) == std::string::npos);
  LANTO_FUZZ_CHECK(!p->ends_with("/..") && !p->ends_with("/."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Every line is also an entry name for `inside`.
  for (size_t start = 0; start <= in.size();) {
    size_t nl = in.find('\n', start);
    check_inside(in.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }

  const fs::path work = scratch() / "work";
  const fs::path out = work / "out";
  const fs::path beside = work / "beside";
  fs::remove_all(work);
  fs::create_directories(beside);
  const fs::path archive = work / "a.tar.gz";
  std::ofstream(archive, std::ios::binary).write(in.data(), static_cast<std::streamsize>(size));
  (void)update::untar(archive.string(), out.string(), update::UntarLimits{64, 1 << 20});
  for (const auto& e : fs::directory_iterator(work)) {
    const std::string name = e.path().filename().string();
    LANTO_FUZZ_CHECK(name == "out" || name == "beside" || name == "a.tar.gz");
  }
  LANTO_FUZZ_CHECK(fs::is_empty(beside));
  return 0;
}

#include "base/paths.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lanto::paths {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Result<std::string> xdg_dir(const char* var, const char* under_home) {
  std::string dir = env(var);
  if (dir.empty()) {
    std::string home = env("HOME");
    if (home.empty()) return fail(std::string("neither $") + var + " nor $HOME are defined");
    return join(home, under_home);
  }
  if (dir[0] != '/') return fail(std::string("path in $") + var + " is relative");
  return dir;
}
}  // namespace

Result<std::string> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}
Result<std::string> user_cache_dir() {
  return xdg_dir("XDG_CACHE_HOME", ".cache");
}

std::string temp_dir() {
  std::string t = env("TMPDIR");
  return t.empty() ? "/tmp" : t;
}

std::string program_cache_dir() {
  auto base = user_cache_dir();
  return join(base ? *base : temp_dir(), "lanto");
}

std::string program_config_dir() {
  auto base = user_config_dir();
  return join(base ? *base : temp_dir(), "lanto");
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

Outcome make_dirs(const std::string& path, unsigned mode) {
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    cur = path.substr(0, j);
    i = j + 1;
    if (cur.empty() || cur == ".") continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) {
      return fail("mkdir " + cur + ": " + std::strerror(errno), Kind::io);
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("mkdir " + path + ": not a directory", Kind::io);
  }
  return {};
}

std::string own_executable() {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  return ec || self.empty() ? std::string(program_invocation_name) : self;
}

}  // namespace lanto::paths

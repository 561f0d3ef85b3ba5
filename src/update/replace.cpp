#include "update/replace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/paths.hpp"

namespace lanto::update {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Error rename_error(const std::string& from, const std::string& to) {
  return Error("rename " + from + " " + to + ": " + std::strerror(errno), Kind::io);
}

void undo(const std::vector<std::string>& replaced) {
  for (const auto& d : replaced) {
    (void)::unlink(d.c_str());
    (void)std::rename((d + ".old").c_str(), d.c_str());
  }
}

}  // namespace

Outcome replace_files(const std::string& source, const std::string& target,
                      const std::vector<std::string>& names) {
  std::vector<std::string> replaced;
  for (const auto& name : names) {
    std::string s = paths::join(source, name);
    std::string d = paths::join(target, name);
    if (!exists(s)) continue;
    (void)paths::make_dirs(d.substr(0, d.rfind('/')));
    std::string old = d + ".old";
    (void)::unlink(old.c_str());
    bool had = exists(d);
    if (had && std::rename(d.c_str(), old.c_str()) != 0) {
      Error e = rename_error(d, old);
      undo(replaced);
      return fail(e);
    }
    if (std::rename(s.c_str(), d.c_str()) != 0) {
      Error e = rename_error(s, d);
      if (had) (void)std::rename(old.c_str(), d.c_str());
      undo(replaced);
      return fail(e);
    }
    replaced.push_back(d);
  }
  return {};
}

}  // namespace lanto::update

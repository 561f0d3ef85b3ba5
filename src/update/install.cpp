#include "update/install.hpp"

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/http_client.hpp"
#include "update/replace.hpp"
#include "update/signature.hpp"
#include "update/untar.hpp"

extern char** environ;

namespace lanto::update {

namespace {

// The working folder, removed with its content on every way out.
class WorkDir {
 public:
  static Result<WorkDir> make(const std::string& parent) {
    std::string tmpl = parent + "/.lanto-update-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      return fail(Error("creating the working folder in " + parent + ": " + std::strerror(errno),
                        Kind::io));
    }
    return WorkDir(std::move(tmpl));
  }
  WorkDir(WorkDir&& o) noexcept : path_(std::exchange(o.path_, "")) {}
  ~WorkDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  explicit WorkDir(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

Result<std::string> fetch_signature(const Context& ctx, const std::string& url) {
  httpc::Request req;
  req.url = url;
  req.timeout = std::chrono::seconds(30);
  req.max_body = 1024;
  auto res = httpc::fetch(ctx, req);
  if (!res) return fail(res.error());
  if (res->status == 404) return fail("подпись обновления не найдена", Kind::not_found);
  if (res->status != 200) return fail("подпись обновления: " + res->status_line);
  return std::move(res->body);
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::string> install_dir() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return fail(Error("finding the program's folder: " + ec.message(), Kind::io));
  return exe.parent_path().string();
}

Result<std::string> archive_name() {
#if defined(__linux__) && defined(__x86_64__)
  return std::string("lanto-linux-amd64.tar.gz");
#else
  return fail("no release archive for this platform");
#endif
}

Outcome install(const Context& ctx, const Site& site, const std::string& dir,
                const std::string& version, const Progress& progress) {
  auto name = archive_name();
  if (!name) return fail(name.error());
  auto work = WorkDir::make(dir);
  if (!work) return fail(work.error());
  std::string url = site.base_url + "/downloads/" + version + "/" + *name;
  std::string archive = work->path() + "/" + *name;

  // The signature is small: a release without one fails before the download.
  auto sig = fetch_signature(ctx, url + ".sig");
  if (!sig) return fail(sig.error());
  if (sig->size() != kSignatureBytes) return fail("подпись обновления повреждена");
  if (auto d = download(ctx, url, archive, progress); !d) return d;
  if (auto v = verify_file(archive, *sig, site.public_key); !v) return v;
  if (auto u = untar(archive, work->path()); !u) return u;

  std::string source = work->path() + "/lanto";
  if (!is_regular(source + "/lanto")) return fail("в архиве обновления нет программы lanto/lanto");
  return replace_files(source, dir, {"lanto"});
}

Outcome restart(const std::string& dir) {
  std::string exe = dir + "/lanto";
  char arg0[] = "lanto";
  char arg1[] = "after-update";
  char* argv[] = {arg0, arg1, nullptr};
  // Only the standard streams go along: the new program binds the port that
  // this one's service held.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(Error("starting " + exe + ": " + std::strerror(rc), Kind::io));
  return {};
}

void cleanup(const std::string& dir) {
  for (const char* name : {"lanto.old", "lanto.exe.old", "mpv/mpv.exe.old"}) {
    (void)::unlink((dir + "/" + name).c_str());
  }
}

}  // namespace lanto::update

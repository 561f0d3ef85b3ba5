#include "update/untar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/log.hpp"
#include "base/paths.hpp"

namespace lanto::update {

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Lexical clean of an absolute path: no "", "." or ".." pieces left.
std::string clean_absolute(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (auto p : parts) out.append("/").append(p);
  return out.empty() ? "/" : out;
}

std::string_view type_name(mode_t type) {
  switch (type) {
    case AE_IFLNK:
      return "symbolic link";
    case AE_IFCHR:
      return "character device";
    case AE_IFBLK:
      return "block device";
    case AE_IFIFO:
      return "fifo";
    case AE_IFSOCK:
      return "socket";
    default:
      return "other";
  }
}

Error archive_error(archive* a, const std::string& what) {
  const char* e = archive_error_string(a);
  return Error(what + ": " + (e ? e : "unreadable archive"), Kind::invalid);
}

}  // namespace

Result<std::string> inside(const std::string& folder, std::string_view name) {
  std::string root = clean_absolute(folder);
  std::string path = clean_absolute(folder + "/" + std::string(name));
  if (name.starts_with('/') || !path.starts_with(root + "/")) {
    return fail("bad path in archive: " + std::string(name), Kind::invalid);
  }
  return path;
}

Outcome write_file(const std::string& path, const EntryReader& read, unsigned perm) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)paths::make_dirs(path.substr(0, slash));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  (perm & 0777) | 0600);
  if (fd < 0) return fail(Error("creating " + path + ": " + std::strerror(errno), Kind::io));
  std::vector<char> buf(size_t{64} * 1024);
  std::optional<Error> first;
  while (!first) {
    int64_t n = read(buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      first = Error("reading the archive entry for " + path, Kind::io);
      break;
    }
    for (int64_t off = 0; off < n && !first;) {
      ssize_t w = ::write(fd, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        first = Error("writing " + path + ": " + std::strerror(errno), Kind::io);
      else
        off += w;
    }
  }
  if (::close(fd) != 0 && !first)
    first = Error("closing " + path + ": " + std::strerror(errno), Kind::io);
  if (first) return fail(*first);
  return {};
}

Outcome untar(const std::string& archive_path, const std::string& folder, UntarLimits limits) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), size_t{64} * 1024) != ARCHIVE_OK) {
    return fail(archive_error(a.get(), "opening the archive"));
  }
  int64_t entries = 0;
  int64_t bytes = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return fail(archive_error(a.get(), "reading the archive"));
    if (++entries > limits.entries) {
      return fail("archive has more than " + std::to_string(limits.entries) + " entries",
                  Kind::invalid);
    }
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    auto path = inside(folder, name);
    if (!path) return fail(path.error());
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      (void)paths::make_dirs(*path);
      continue;
    }
    // A hard link comes as a regular entry that names another one.
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      std::string_view kind =
          archive_entry_hardlink(entry) != nullptr ? "hard link" : type_name(type);
      log::warn("update: skipped archive entry", {{"name", name}, {"type", kind}});
      continue;
    }
    bytes += archive_entry_size(entry);
    if (bytes > limits.bytes) {
      return fail("archive unpacks to more than " + std::to_string(limits.bytes >> 20) + " MiB",
                  Kind::invalid);
    }
    auto reader = [&a](char* buf, size_t size) -> int64_t {
      return static_cast<int64_t>(archive_read_data(a.get(), buf, size));
    };
    auto w = write_file(*path, reader, static_cast<unsigned>(archive_entry_perm(entry)));
    if (!w) {
      if (archive_errno(a.get()) != 0 || archive_error_string(a.get()) != nullptr) {
        return fail(archive_error(a.get(), "reading the archive"));
      }
      return w;
    }
  }
}

}  // namespace lanto::update

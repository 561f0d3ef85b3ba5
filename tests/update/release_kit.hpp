// Release archives and signing keys made inside a test, and a download site
// that serves them the way a real or a broken site would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testkit/fake_site.hpp"

namespace lanto::update::kit {

struct Entry {
  enum class Type { file, dir, symlink, hardlink, fifo, device };
  std::string name;
  Type type = Type::file;
  std::string data;  // a file's bytes; a link's target
  unsigned mode = 0644;
};

// A gzip-compressed tar archive of the entries, in order.
std::string tar_gz(const std::vector<Entry>& entries);

// A fresh Ed25519 key pair.
class KeyPair {
 public:
  KeyPair();
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  std::string public_key() const;                   // 32 raw bytes
  std::string sign(const std::string& data) const;  // 64 bytes

 private:
  void* key_ = nullptr;
};

// One path's answer.
struct Answer {
  int status = 200;
  std::string body;
  // Announced length above the body: the connection ends short of it.
  size_t announce_extra = 0;
  // Paces the body in pieces of this size, this many milliseconds apart.
  size_t pace_bytes = 0;
  int pace_ms = 0;
};

// Paths not in the map answer 404.
class Site {
 public:
  explicit Site(std::map<std::string, Answer> answers);
  std::string url() const { return site_.url(); }

 private:
  std::map<std::string, Answer> answers_;
  testkit::FakeSite site_;
};

}  // namespace lanto::update::kit

#include "testkit/swarm.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "testkit/testkit.hpp"

namespace lanto::testkit {

Swarm::Swarm(const std::string& fixtures, bool transmission, bool transmission_only,
             int upload_kib) {
  static TempDir* keep = nullptr;  // one folder per process is enough
  if (!keep) keep = new TempDir();
  dir_ = keep->path() + "/swarm-" + std::to_string(::getpid()) + "-" +
         std::to_string(reinterpret_cast<uintptr_t>(this));
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(LANTO_SOURCE_DIR) + "/tools/swarm/swarm.py",
                                   "--dir",
                                   dir_,
                                   "--cache",
                                   LANTO_SWARM_CACHE,
                                   "--fixtures",
                                   fixtures};
  if (transmission) args.push_back("--transmission");
  if (transmission_only) args.push_back("--no-libtorrent");
  if (upload_kib > 0) {
    args.push_back("--upload-rate");
    args.push_back(std::to_string(upload_kib * 1024));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];  // closing it stops the swarm
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1) {
    if (c == '\n') {
      if (line.starts_with("READY ")) break;
      line.clear();
    } else {
      line += c;
    }
  }
  ::close(out[0]);
  if (!line.starts_with("READY ")) return;
  std::ifstream f(line.substr(6));
  nlohmann::json j = nlohmann::json::parse(f);
  tracker_ = j["tracker"];
  for (auto& [name, fx] : j["fixtures"].items()) {
    SwarmFixture s{fx["hash"], fx["name"], fx["magnet"], fx["piece_length"], {}};
    for (auto& file : fx["files"]) s.files.push_back({file["path"], file["size"], file["source"]});
    s.torrent = fx.value("torrent", "");
    s.kind = fx.value("kind", "v1");
    s.pad_files = fx.value("pad_files", 0);
    fixtures_[name] = s;
  }
  ok_ = true;
}

bool Swarm::command(const std::string& line) {
  std::string l = line + "\n";
  return stdin_fd_ >= 0 && ::write(stdin_fd_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

Swarm::~Swarm() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string sha256_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return sha256_hex(ss.str());
}

}  // namespace lanto::testkit

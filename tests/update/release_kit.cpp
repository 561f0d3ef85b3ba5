#include "release_kit.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>
#include <thread>

namespace lanto::update::kit {

namespace {

la_ssize_t append(archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

mode_t filetype(Entry::Type t) {
  switch (t) {
    case Entry::Type::dir:
      return AE_IFDIR;
    case Entry::Type::symlink:
      return AE_IFLNK;
    case Entry::Type::fifo:
      return AE_IFIFO;
    case Entry::Type::device:
      return AE_IFCHR;
    default:
      return AE_IFREG;
  }
}

EVP_PKEY* pkey(void* k) {
  return static_cast<EVP_PKEY*>(k);
}

}  // namespace

std::string tar_gz(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &out, nullptr, append, nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, filetype(e.type));
    archive_entry_set_perm(en, e.mode);
    if (e.type == Entry::Type::symlink) archive_entry_set_symlink(en, e.data.c_str());
    if (e.type == Entry::Type::hardlink) archive_entry_set_hardlink(en, e.data.c_str());
    if (e.type == Entry::Type::device) archive_entry_set_rdev(en, makedev(1, 3));
    bool has_data = e.type == Entry::Type::file;
    archive_entry_set_size(en, has_data ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, en);
    if (has_data) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

KeyPair::KeyPair() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* k = nullptr;
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1) {
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
  key_ = k;
}

KeyPair::~KeyPair() {
  EVP_PKEY_free(pkey(key_));
}

std::string KeyPair::public_key() const {
  std::string out(32, '\0');
  size_t n = out.size();
  EVP_PKEY_get_raw_public_key(pkey(key_), reinterpret_cast<unsigned char*>(out.data()), &n);
  return out;
}

std::string KeyPair::sign(const std::string& data) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  size_t n = sig.size();
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey(key_));
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(md);
  return sig;
}

Site::Site(std::map<std::string, Answer> answers)
    : answers_(std::move(answers)), site_([this](http::Request& req, http::Response& res) {
        auto it = answers_.find(req.path);
        if (it == answers_.end()) return http::error(res, 404, "404 page not found");
        const Answer& a = it->second;
        res.status = a.status;
        if (a.announce_extra == 0 && a.pace_bytes == 0) {
          res.body = a.body;
          return;
        }
        res.content_length = a.body.size() + a.announce_extra;
        res.stream = [&a](http::BodyWriter& w) {
          size_t step = a.pace_bytes ? a.pace_bytes : a.body.size();
          for (size_t off = 0; off < a.body.size(); off += step) {
            if (!w.write(a.body.data() + off, std::min(step, a.body.size() - off))) return;
            if (a.pace_ms) std::this_thread::sleep_for(std::chrono::milliseconds(a.pace_ms));
          }
        };
      }) {}

}  // namespace lanto::update::kit

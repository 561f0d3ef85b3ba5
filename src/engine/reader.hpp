// A seekable byte stream over one file of an open torrent. Reads block until
// the bytes are in the store (or the reader's context ends); the position
// tells eviction which pieces to spare and the library what to fetch next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"

namespace lanto::engine {

class Engine;
struct Entry;

enum class Whence { start, current, end };

class Reader {
 public:
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Some bytes (at most n), or an error: Kind::eof at the end of the file,
  // the context's error when it ended while waiting for data.
  Result<int64_t> read(char* dst, int64_t n);
  Result<int64_t> seek(int64_t offset, Whence whence);
  Outcome close();
  // The context that ends blocked reads (a stream's request, a preload's deadline).
  void set_context(const Context& ctx) { ctx_ = ctx; }
  int64_t file_offset() const { return file_offset_; }

  std::atomic<int64_t> pos{0};
  // Bytes read so far: the requested window grows with them, so a reader
  // that takes a few bytes and goes (a seeking player) leaves little behind.
  std::atomic<int64_t> consumed{0};
  // Not yet told to the library: its first piece counts as a jump even when
  // a closed reader's window still lists it.
  std::atomic<bool> fresh{true};
  const std::string name;
  const int64_t size;

 private:
  friend class Engine;
  Reader(std::shared_ptr<Engine> e, std::shared_ptr<Entry> en, int file, Context ctx);

  std::shared_ptr<Engine> e_;
  std::shared_ptr<Entry> en_;
  const int64_t file_offset_;
  Context ctx_;
  int64_t wished_piece_ = -1;  // the piece the library was last told about
  uint64_t wished_epoch_ = 0;
  bool closed_ = false;
};

}  // namespace lanto::engine

#include "server/stream_follow.hpp"

#include "engine/reader.hpp"
#include "media/duration.hpp"
#include "media/mp4_duration.hpp"
#include "watch/files.hpp"

namespace lanto {

namespace {
constexpr int64_t kLengthHead = 256 << 10;  // Matroska names its length near the start
// Only box headers and the movie header of an MP4 are read, wherever they sit.
constexpr auto kLengthWait = std::chrono::seconds(10);
}  // namespace

StreamFollow::~StreamFollow() {
  save();
}

void StreamFollow::sent(int64_t start, int64_t delivered) {
  if (!estimate_ || estimate_->start() != start) estimate_.emplace(size_, start);
  estimate_->reached(delivered);
  if (std::chrono::steady_clock::now() - saved_at_ >= kSaveEvery) save();
}

void StreamFollow::save() {
  saved_at_ = std::chrono::steady_clock::now();
  auto fraction = estimate_ ? estimate_->fraction() : std::nullopt;
  if (!fraction || fraction == saved_) return;
  saved_ = fraction;
  // The request's context may have ended with the connection: the write is
  // short and runs on its own.
  (void)keeper_.from_reads(Context::background(), hash_.hex(), file_, *fraction,
                           [this] { return length(); });
}

double StreamFollow::length() const {
  Context ctx = Context::background().with_timeout(kLengthWait);
  auto reader = engine_.stream(ctx, hash_, file_);
  if (!reader) return 0;
  std::unique_ptr<engine::Reader> rd = std::move(*reader);
  double seconds = 0;
  if (watch::is_matroska_path(rd->name)) {
    auto d = media::duration_seconds([&](char* dst, int64_t n) { return rd->read(dst, n); },
                                     kLengthHead);
    seconds = d.value_or(0);
  } else if (watch::is_mp4_path(rd->name)) {
    auto read_at = [&](int64_t at, int64_t n) -> Result<std::string> {
      if (auto moved = rd->seek(at, engine::Whence::start); !moved) return fail(moved.error());
      std::string out(static_cast<size_t>(n), '\0');
      int64_t got = 0;
      while (got < n) {
        auto r = rd->read(out.data() + got, n - got);
        if (!r || *r <= 0) break;  // the end of the file, or the reader's error
        got += *r;
      }
      out.resize(static_cast<size_t>(got));
      return out;
    };
    seconds = media::mp4_duration_seconds(read_at, rd->size).value_or(0);
  }
  (void)rd->close();
  return seconds;
}

}  // namespace lanto

#include "update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/http_client.hpp"

namespace lanto::update {

namespace {

constexpr size_t kBlock = size_t{256} * 1024;

Error os_error(const std::string& what) {
  return Error(what + ": " + std::strerror(errno), Kind::io);
}

// Receives the body into the target file in blocks of at most 256 KiB.
class Receiver {
 public:
  Receiver(std::string target, const Progress& progress, int64_t limit)
      : target_(std::move(target)), progress_(progress), limit_(limit) {}
  ~Receiver() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool take(const httpc::Response& head, std::string_view chunk) {
    if (!started_ && !start(head)) return false;
    if (failure_) return false;
    if (received_ + static_cast<int64_t>(chunk.size()) > limit_) {
      failure_ = too_big();
      return false;
    }
    block_.append(chunk);
    received_ += static_cast<int64_t>(chunk.size());
    return block_.size() < kBlock || flush();
  }

  // After the transfer: the last block, the length check, the close.
  Outcome finish() {
    if (failure_) return fail(*failure_);
    if (!flush()) return fail(failure_.value_or(Error("writing the download failed")));
    if (announced_ > 0 && received_ != announced_) return fail("загрузка прервалась");
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(os_error("closing " + target_));
    return {};
  }

  const std::optional<Error>& failure() const { return failure_; }
  int64_t announced() const { return announced_; }

 private:
  // Checks the status and the announced length, and creates the file; the
  // final head (an empty chunk before the body) does it.
  bool start(const httpc::Response& head) {
    started_ = true;
    if (head.status != 200) {
      failure_ = Error("загрузка: " + head.status_line);
      return false;
    }
    announced_ = std::atoll(head.header("content-length").c_str());
    if (announced_ > limit_) {
      failure_ = too_big();
      return false;
    }
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      failure_ = os_error("creating " + target_);
      return false;
    }
    return true;
  }

  Error too_big() const {
    return Error("загрузка: архив больше " + std::to_string(limit_ >> 20) + " МиБ");
  }

  bool flush() {
    for (size_t off = 0; off < block_.size();) {
      ssize_t n = ::write(fd_, block_.data() + off, block_.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = os_error("writing " + target_);
        return false;
      }
      off += static_cast<size_t>(n);
    }
    block_.clear();
    if (announced_ > 0 && progress_)
      progress_(static_cast<double>(received_) / static_cast<double>(announced_));
    return true;
  }

  std::string target_;
  const Progress& progress_;
  int64_t limit_;
  bool started_ = false;
  int fd_ = -1;
  int64_t announced_ = 0;
  int64_t received_ = 0;
  std::string block_;
  std::optional<Error> failure_;
};

}  // namespace

Outcome download(const Context& ctx, const std::string& url, const std::string& target,
                 const Progress& progress, int64_t limit) {
  Receiver rx(target, progress, limit);
  httpc::Request req;
  req.url = url;
  req.sink = [&rx](const httpc::Response& head, std::string_view chunk) {
    return rx.take(head, chunk);
  };
  auto res = httpc::fetch(ctx, req);
  if (auto failed = rx.failure()) return fail(*failed);
  if (!res) {
    // A connection that ended before the announced length is a cut-short
    // download; a cancellation stays what it is.
    if (ctx.done() || rx.announced() <= 0) return fail(res.error());
    return fail("загрузка прервалась");
  }
  return rx.finish();
}

}  // namespace lanto::update

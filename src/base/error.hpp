// Error values: a message, an optional kind and an optional wrapped cause.
// wrap("catalog schema", e) reads "catalog schema: <cause>" and keeps the cause
// reachable, so is(err, Kind::deadline) still finds a deadline deep inside.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace lanto {

enum class Kind {
  none,
  canceled,  // the caller's context was cancelled
  deadline,  // the caller's context ran past its deadline
  not_found,
  eof,             // end of data
  unexpected_eof,  // data ended before what was asked for
  invalid,         // malformed input
  io,
  refused,      // nothing listens at the address (connection refused)
  forbidden,    // the caller may not do this
  unavailable,  // what was asked for cannot be had now (no source, no peers)
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string msg, Kind kind = Kind::none) : msg_(std::move(msg)), kind_(kind) {}

  const std::string& text() const { return msg_; }
  Kind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // "<context>: <cause text>", the cause kept for is().
  static Error wrap(std::string context, Error cause) {
    Error e(std::move(context) + ": " + cause.msg_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // The first kind named along the chain of causes; none when none is.
  Kind first_kind() const {
    for (const Error* e = this; e; e = e->cause()) {
      if (e->kind_ != Kind::none) return e->kind_;
    }
    return Kind::none;
  }

  // Walks the chain of causes.
  bool is(Kind k) const {
    for (const Error* e = this; e; e = e->cause()) {
      if (e->kind_ == k) return true;
    }
    return false;
  }

 private:
  std::string msg_;
  Kind kind_ = Kind::none;
  std::shared_ptr<const Error> cause_;
};

inline Error wrap(std::string context, Error cause) {
  return Error::wrap(std::move(context), std::move(cause));
}
inline bool is(const Error& e, Kind k) {
  return e.is(k);
}

template <typename T>
using Result = std::expected<T, Error>;
// The result of an operation that returns nothing but may fail.
using Outcome = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string msg, Kind kind = Kind::none) {
  return std::unexpected<Error>(Error(std::move(msg), kind));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

}  // namespace lanto

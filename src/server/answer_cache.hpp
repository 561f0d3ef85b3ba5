// Rendered answers of the catalog's read-only routes. They change only when
// the catalog does: each delta moves the catalog to a new generation, and the
// answers of an older one are never given again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/message.hpp"

namespace lanto {

class AnswerCache {
 public:
  struct Answer {
    http::Headers headers;
    std::string body;
  };
  // Keys come from requests: a full cache starts over rather than grow.
  static constexpr size_t kMaxAnswers = 4096;
  static constexpr size_t kMaxBytes = 64u << 20;

  // The answer kept under key for this generation, or null.
  std::shared_ptr<const Answer> find(uint64_t generation, const std::string& key) const;
  // Keeps an answer rendered from the catalog of that generation (read
  // before rendering: an answer from an older catalog is not kept). Returns
  // the answer, kept or not.
  std::shared_ptr<const Answer> put(uint64_t generation, const std::string& key, Answer answer);

 private:
  mutable std::mutex mu_;  // guards everything below
  uint64_t generation_ = 0;
  size_t bytes_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const Answer>> answers_;
};

}  // namespace lanto

#include "server/answer_cache.hpp"

namespace lanto {

std::shared_ptr<const AnswerCache::Answer> AnswerCache::find(uint64_t generation,
                                                             const std::string& key) const {
  std::lock_guard g(mu_);
  if (generation != generation_) return nullptr;
  auto it = answers_.find(key);
  return it == answers_.end() ? nullptr : it->second;
}

std::shared_ptr<const AnswerCache::Answer> AnswerCache::put(uint64_t generation,
                                                            const std::string& key, Answer answer) {
  const size_t size = key.size() + answer.body.size();
  auto kept = std::make_shared<const Answer>(std::move(answer));
  if (size > kMaxBytes) return kept;
  std::lock_guard g(mu_);
  if (generation < generation_) return kept;
  if (generation > generation_ || answers_.size() >= kMaxAnswers || bytes_ + size > kMaxBytes) {
    answers_.clear();
    bytes_ = 0;
    generation_ = generation;
  }
  if (answers_.emplace(key, kept).second) bytes_ += size;
  return kept;
}

}  // namespace lanto

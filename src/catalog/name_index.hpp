// Every title's name as the full-text index tokenized it, held in memory: a
// search is answered from it as the index answers its prefix query, without
// reading every match back out of SQLite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanto::catalog {

class NameIndex {
 public:
  NameIndex() = default;
  // tokens[i]: title i's tokens, in order.
  explicit NameIndex(const std::vector<std::vector<std::string>>& tokens);

  // The titles (ascending) that hold every phrase: its tokens one after
  // another, the last one as a prefix (the query "a b"* "c"*).
  std::vector<uint32_t> match(const std::vector<std::vector<std::string>>& phrases) const;

 private:
  // A phrase as token ids: exact ids, then the last token's range of ids.
  struct Phrase {
    std::vector<uint32_t> exact;
    uint32_t lo = 0, hi = 0;
  };
  bool resolve(const std::vector<std::string>& tokens, Phrase& out) const;
  bool holds(uint32_t title, const Phrase& p) const;
  size_t cost(const Phrase& p) const;

  std::vector<std::string> vocab_;           // sorted, unique
  std::vector<uint32_t> seq_start_, seq_;    // per title: its token ids, in order
  std::vector<uint32_t> post_start_, post_;  // per token id: the titles holding it, ascending
};

}  // namespace lanto::catalog

#include "catalog/name_index.hpp"

#include <algorithm>

namespace lanto::catalog {

NameIndex::NameIndex(const std::vector<std::vector<std::string>>& tokens) {
  for (const auto& list : tokens) vocab_.insert(vocab_.end(), list.begin(), list.end());
  std::sort(vocab_.begin(), vocab_.end());
  vocab_.erase(std::unique(vocab_.begin(), vocab_.end()), vocab_.end());
  auto id_of = [&](const std::string& t) {
    return static_cast<uint32_t>(std::lower_bound(vocab_.begin(), vocab_.end(), t) -
                                 vocab_.begin());
  };
  std::vector<uint32_t> count(vocab_.size(), 0);
  seq_start_.reserve(tokens.size() + 1);
  for (const auto& list : tokens) {
    seq_start_.push_back(static_cast<uint32_t>(seq_.size()));
    size_t first = seq_.size();
    for (const auto& t : list) seq_.push_back(id_of(t));
    // A title counts once per token, however often the token occurs.
    std::vector<uint32_t> ids(seq_.begin() + static_cast<std::ptrdiff_t>(first), seq_.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (uint32_t id : ids) ++count[id];
  }
  seq_start_.push_back(static_cast<uint32_t>(seq_.size()));
  post_start_.assign(vocab_.size() + 1, 0);
  for (size_t i = 0; i < vocab_.size(); ++i) post_start_[i + 1] = post_start_[i] + count[i];
  post_.resize(post_start_.back());
  std::vector<uint32_t> fill(post_start_.begin(), post_start_.end() - 1);
  for (uint32_t title = 0; title + 1 < seq_start_.size(); ++title) {
    for (uint32_t k = seq_start_[title]; k < seq_start_[title + 1]; ++k) {
      uint32_t id = seq_[k];
      // Titles come in ascending order: a repeat shows as the last entry.
      if (fill[id] > post_start_[id] && post_[fill[id] - 1] == title) continue;
      post_[fill[id]++] = title;
    }
  }
}

bool NameIndex::resolve(const std::vector<std::string>& tokens, Phrase& out) const {
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    auto it = std::lower_bound(vocab_.begin(), vocab_.end(), tokens[i]);
    if (it == vocab_.end() || *it != tokens[i]) return false;
    out.exact.push_back(static_cast<uint32_t>(it - vocab_.begin()));
  }
  const std::string& last = tokens.back();
  auto lo = std::lower_bound(vocab_.begin(), vocab_.end(), last);
  auto hi = lo;
  while (hi != vocab_.end() && hi->starts_with(last)) ++hi;
  out.lo = static_cast<uint32_t>(lo - vocab_.begin());
  out.hi = static_cast<uint32_t>(hi - vocab_.begin());
  return out.lo < out.hi;
}

bool NameIndex::holds(uint32_t title, const Phrase& p) const {
  const uint32_t* seq = seq_.data() + seq_start_[title];
  const size_t n = seq_start_[title + 1] - seq_start_[title];
  const size_t k = p.exact.size() + 1;
  for (size_t at = 0; at + k <= n; ++at) {
    if (!std::equal(p.exact.begin(), p.exact.end(), seq + at)) continue;
    uint32_t last = seq[at + k - 1];
    if (last >= p.lo && last < p.hi) return true;
  }
  return false;
}

size_t NameIndex::cost(const Phrase& p) const {
  if (!p.exact.empty()) return post_start_[p.exact[0] + 1] - post_start_[p.exact[0]];
  return post_start_[p.hi] - post_start_[p.lo];
}

std::vector<uint32_t> NameIndex::match(const std::vector<std::vector<std::string>>& phrases) const {
  // A phrase without tokens asks for nothing (the index ignores it beside
  // others, and finds nothing when it is alone).
  std::vector<Phrase> ps;
  for (const auto& tokens : phrases) {
    if (tokens.empty()) continue;
    if (!resolve(tokens, ps.emplace_back())) return {};
  }
  if (ps.empty()) return {};
  // The phrase with the fewest titles to look at picks the candidates.
  size_t lead = 0;
  for (size_t i = 1; i < ps.size(); ++i)
    if (cost(ps[i]) < cost(ps[lead])) lead = i;
  std::vector<uint32_t> candidates;
  const Phrase& p = ps[lead];
  if (!p.exact.empty()) {
    candidates.assign(post_.begin() + post_start_[p.exact[0]],
                      post_.begin() + post_start_[p.exact[0] + 1]);
  } else {
    // A short prefix spans many tokens: mark their titles, then read them in order.
    std::vector<uint8_t> hit(seq_start_.size() - 1, 0);
    for (uint32_t k = post_start_[p.lo]; k < post_start_[p.hi]; ++k) hit[post_[k]] = 1;
    for (uint32_t t = 0; t < hit.size(); ++t)
      if (hit[t]) candidates.push_back(t);
  }
  // The lead phrase of one token holds in every candidate already.
  std::erase_if(candidates, [&](uint32_t t) {
    for (size_t i = 0; i < ps.size(); ++i) {
      if (i == lead && ps[i].exact.empty()) continue;
      if (!holds(t, ps[i])) return true;
    }
    return false;
  });
  return candidates;
}

}  // namespace lanto::catalog

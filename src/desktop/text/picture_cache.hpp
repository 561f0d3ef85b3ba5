// The bookkeeping of the poster loader, without any toolkit: decoded
// pictures kept most recently used first up to a limit, and the images
// waiting for a picture being fetched, so that one fetch serves them all.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanto::desktop {

// Whether picture bytes are whole: a JPEG must end with its end marker
// (decoders show a cut one half grey rather than failing). Other formats
// are left to the decoder.
inline bool whole_picture(std::string_view bytes) {
  if (!bytes.starts_with("\xFF\xD8")) return true;
  std::string_view tail = bytes.substr(bytes.size() > 64 ? bytes.size() - 64 : 0);
  return tail.find("\xFF\xD9") != std::string_view::npos;
}

template <typename Picture, typename Waiter>
class PictureCache {
 public:
  explicit PictureCache(size_t limit) : limit_(limit) {}

  struct Asked {
    std::optional<Picture> ready;  // cached: give it at once
    bool fetch = false;            // the first to wait: start the one fetch
  };
  // A picture for `waiter`: the cached one, or a place in the waiting list.
  Asked ask(const std::string& id, Waiter waiter) {
    std::lock_guard g(mu_);
    if (auto it = by_id_.find(id); it != by_id_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return {it->second->second, false};
    }
    auto [w, first] = waiting_.try_emplace(id);
    w->second.push_back(std::move(waiter));
    return {std::nullopt, first};
  }

  // The cached picture, now the most recently used; none when not kept.
  std::optional<Picture> find(const std::string& id) {
    std::lock_guard g(mu_);
    auto it = by_id_.find(id);
    if (it == by_id_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // A fetch ended: the waiters, and the picture kept when there is one (a
  // failure is not remembered: the next ask fetches again).
  std::vector<Waiter> done(const std::string& id, const std::optional<Picture>& picture) {
    std::lock_guard g(mu_);
    std::vector<Waiter> out;
    if (auto w = waiting_.find(id); w != waiting_.end()) {
      out = std::move(w->second);
      waiting_.erase(w);
    }
    if (picture && !by_id_.count(id)) {
      order_.emplace_front(id, *picture);
      by_id_[id] = order_.begin();
      while (order_.size() > limit_) {
        by_id_.erase(order_.back().first);
        order_.pop_back();
      }
    }
    return out;
  }

  size_t size() {
    std::lock_guard g(mu_);
    return order_.size();
  }

 private:
  using Entry = std::pair<std::string, Picture>;
  const size_t limit_;
  std::mutex mu_;
  std::list<Entry> order_;  // most recently used first
  std::map<std::string, typename std::list<Entry>::iterator> by_id_;
  std::map<std::string, std::vector<Waiter>> waiting_;
};

// An image key as the server's /img/ route takes it: a "/" in front of a
// key that lacks one ("shiki:/system/a.jpg" gives "/shiki:/system/a.jpg").
inline std::string image_path_key(std::string key) {
  if (!key.starts_with("/")) key.insert(key.begin(), '/');
  return key;
}

// The id of a picture: the size name and the key ("w185/abc.jpg").
inline std::string picture_id(const std::string& size, const std::string& key) {
  return size + image_path_key(key);
}

}  // namespace lanto::desktop

// What the window tests and the screens run against: the real service on a
// free port with the built-in catalog given poster keys, a local image host
// serving real JPEG and PNG posters (and broken ones), and a relay in front
// of the service that can hold, fail or count any route.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/http_client.hpp"
#include "catalog/catalog.hpp"
#include "catalog/decode.hpp"
#include "catalog/fixture.hpp"
#include "server/served.hpp"
#include "testkit/fake_site.hpp"

namespace lanto::desktop {

// A poster picture: a colour from the key, its letter, in the asked format.
// Keys starting with "/b" are backdrops (wide), the others posters.
inline std::string poster_bytes(const std::string& key, const char* format) {
  bool wide = key.starts_with("/b");
  QImage img(wide ? 1280 : 185, wide ? 720 : 278, QImage::Format_RGB32);
  size_t h = std::hash<std::string>{}(key);
  QColor top = QColor::fromHsv(static_cast<int>(h % 360), 140, 200);
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, img.height());
  g.setColorAt(0, top);
  g.setColorAt(1, top.darker(300));
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  QFont f;
  f.setPixelSize(48);
  f.setBold(true);
  p.setFont(f);
  std::string stem = key.substr(1, key.find('.') - 1);
  p.drawText(img.rect(), Qt::AlignCenter, QString::fromStdString(stem).toUpper());
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return out.toStdString();
}

// The image host: ".png" keys get PNGs, other keys JPEGs; keys under
// /html/ get a web page and keys with "broken" a JPEG cut in half.
class FakeImageHost {
 public:
  std::string url() const { return site_.url(); }
  int asked(const std::string& path) {
    std::lock_guard g(mu_);
    return count_[path];
  }

 private:
  void answer(http::Request& req, http::Response& res) {
    {
      std::lock_guard g(mu_);
      ++count_[req.path];
    }
    std::string key = req.path.substr(req.path.rfind('/'));
    if (req.path.find("/html/") != std::string::npos) {
      res.headers.set("Content-Type", "text/html");
      res.body = "<!DOCTYPE html><html><body>Вход</body></html>";
      return;
    }
    bool png = key.ends_with(".png");
    res.headers.set("Content-Type", png ? "image/png" : "image/jpeg");
    res.body = poster_bytes(key, png ? "PNG" : "JPEG");
    if (key.find("broken") != std::string::npos) res.body.resize(res.body.size() / 2);
  }

  std::mutex mu_;
  std::map<std::string, int> count_;
  testkit::FakeSite site_{[this](http::Request& req, http::Response& res) { answer(req, res); }};
};

// The built-in catalog with poster keys: every anime title shares one
// poster; other titles get one of 40 (JPEG and PNG), every seventh none.
inline void give_posters(catalog::Snapshot& s) {
  size_t i = 0;
  for (catalog::Title& t : s.titles) {
    ++i;
    if (t.kind == TitleKind::anime) {
      t.poster = "/anime.jpg";
    } else if (i % 7 == 0) {
      t.poster.clear();
    } else {
      t.poster = "/p" + std::to_string(i % 40) + (i % 3 == 0 ? ".png" : ".jpg");
      if (i % 2 == 0) t.backdrop = "/b" + std::to_string(i % 40) + ".jpg";
    }
  }
}

// give_posters, then the first shelf's first four titles made odd: no
// name, a 300-character name, a poster that is a web page, a cut JPEG.
inline void odd_titles(catalog::Snapshot& s) {
  give_posters(s);
  const auto& ids = s.shelves.front().ids;
  for (catalog::Title& t : s.titles) {
    if (t.id == ids[0]) t.name.clear();
    if (t.id == ids[1]) {
      t.name.clear();
      for (int i = 0; i < 25; ++i) t.name += "Длинное имя ";
    }
    if (t.id == ids[2]) t.poster = "/html/page.jpg";
    if (t.id == ids[3]) t.poster = "/broken.jpg";
  }
}

inline catalog::Snapshot builtin_snapshot() {
  catalog::Snapshot s;
  auto decoded = catalog::decode_gz(catalog::embedded_snapshot(), s);
  EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().text());
  return s;
}

// The real service with a catalog of our choosing and the image host above.
class Stage {
 public:
  explicit Stage(const std::function<void(catalog::Snapshot&)>& edit = give_posters) {
    catalog::Snapshot s = builtin_snapshot();
    edit(s);
    Server::Deps deps;
    deps.catalog_snapshot_gz = catalog::snapshot_gz(s);
    served_ = std::make_unique<Served>(test_server_config(), deps);
  }
  const std::string& base() const { return served_->base; }
  FakeImageHost images;

 private:
  testkit::ScopedEnv tmdb_{"LANTO_TMDB_IMAGE_URL", images.url()};
  // Tracker searches never leave the machine: nothing listens there.
  testkit::ScopedEnv rutor_{"LANTO_RUTOR_URL", "http://127.0.0.1:9"};
  testkit::ScopedEnv nnm_{"LANTO_NNM_URL", "http://127.0.0.1:9"};
  std::unique_ptr<Served> served_;
};

// Sits in front of the service: each route prefix may be held for a while,
// answered by a hook instead, and is counted.
class Relay {
 public:
  using Hook = std::function<bool(const http::Request&, http::Response&)>;
  explicit Relay(std::string upstream) : upstream_(std::move(upstream)) {}

  std::string url() const { return site_.url(); }
  // Requests whose path starts with prefix wait this long first.
  void hold(const std::string& prefix, std::chrono::milliseconds wait) {
    std::lock_guard g(mu_);
    holds_[prefix] = wait;
  }
  // A hook that answers (returns true) instead of the service.
  void hook(Hook h) {
    std::lock_guard g(mu_);
    hook_ = std::move(h);
  }
  // JSON list answers of routes under prefix are cut to n entries.
  void cut(const std::string& prefix, size_t n) {
    std::lock_guard g(mu_);
    cuts_[prefix] = n;
  }
  int count(const std::string& prefix) {
    std::lock_guard g(mu_);
    int n = 0;
    for (const std::string& t : seen_) n += t.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // The last request under prefix, or "".
  std::string last(const std::string& prefix) {
    std::lock_guard g(mu_);
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
      if (it->starts_with(prefix)) return *it;
    return {};
  }
  std::vector<std::string> seen() {
    std::lock_guard g(mu_);
    return seen_;
  }

 private:
  void answer(http::Request& req, http::Response& res) {
    std::chrono::milliseconds wait{0};
    std::optional<size_t> cut;
    Hook h;
    {
      std::lock_guard g(mu_);
      seen_.push_back(req.target);
      for (const auto& [prefix, w] : holds_)
        if (req.path.starts_with(prefix)) wait = w;
      for (const auto& [prefix, n] : cuts_)
        if (req.path.starts_with(prefix)) cut = n;
      h = hook_;
    }
    std::this_thread::sleep_for(wait);
    if (h && h(req, res)) return;
    httpc::Request up{.method = req.method, .url = upstream_ + req.target, .body = req.body};
    if (auto x = req.headers.get("X-Lanto"); !x.empty()) up.headers.emplace_back("X-Lanto", x);
    auto got = httpc::fetch(Context::background(), up);
    if (!got) return http::error(res, 502, got.error().text());
    res.status = static_cast<int>(got->status);
    res.headers.set("Content-Type", got->header("content-type"));
    res.body = got->body;
    if (cut && got->status == 200) {
      auto list = nlohmann::json::parse(res.body);
      if (list.is_array() && list.size() > *cut)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*cut), list.end());
      res.body = list.dump();
    }
  }

  std::string upstream_;
  std::mutex mu_;
  std::map<std::string, std::chrono::milliseconds> holds_;
  std::map<std::string, size_t> cuts_;
  Hook hook_;
  std::vector<std::string> seen_;
  testkit::FakeSite site_{[this](http::Request& req, http::Response& res) { answer(req, res); }};
};

}  // namespace lanto::desktop

// The poster loader against a real HTTP server on 127.0.0.1.
#include "desktop/ui/pictures.hpp"

#include "desktop/ui/poster.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QThreadPool>

#include <atomic>
#include <thread>

#include "http/server.hpp"
#include "wait.hpp"

namespace lanto::desktop {
namespace {

std::string png_bytes() {
  QImage img(4, 6, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

TEST(Pictures, TenCardsWithOnePosterMakeOneRequestAndAllShowIt) {
  const std::string png = png_bytes();
  std::atomic<int> requests{0};
  http::Server srv([&](http::Request& req, http::Response& res) {
    ++requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the cards ask meanwhile
    if (req.path == "/img/w185/a.png") {
      res.body = png;
    } else {
      res.status = 404;
    }
  });
  ASSERT_TRUE(srv.listen("127.0.0.1:0"));
  std::thread th([&] { (void)srv.serve(); });
  {
    ApiClient client("http://127.0.0.1:" + std::to_string(srv.port()));
    Pictures pictures(client);
    std::vector<std::unique_ptr<PosterBox>> cards;
    for (int i = 0; i < 10; ++i) {
      cards.push_back(std::make_unique<PosterBox>(QSize(150, 225), true));
      pictures.load(cards.back().get(), "/a.png", "w185");
    }
    PosterBox missing(QSize(150, 225), true);
    pictures.load(&missing, "/gone.png", "w185");
    PosterBox none(QSize(150, 225), false);
    pictures.load(&none, "", "w185");  // no key: nothing asked
    auto all_shown = [&] {
      for (auto& c : cards)
        if (!c->has_picture()) return false;
      return true;
    };
    for (int i = 0; i < 500 && !all_shown(); ++i) {
      QThread::msleep(10);
      QApplication::processEvents();
    }
    EXPECT_TRUE(all_shown());
    ASSERT_TRUE(cards[0]->picture());
    EXPECT_EQ(cards[0]->picture()->size(), QSize(150, 225)) << "the picture covers the box";
    EXPECT_EQ(requests.load(), 2) << "one per picture: the poster and the missing one";
    EXPECT_FALSE(missing.has_picture()) << "a failed fetch leaves the placeholder";

    // Cached now: shown at once, no request.
    PosterBox later(QSize(150, 225), true);
    pictures.load(&later, "a.png", "w185");
    EXPECT_TRUE(later.has_picture());
    EXPECT_EQ(requests.load(), 2);
  }
  srv.stop();
  th.join();
}

// Boxes hold no pixels: a picture dropped from memory is fetched again when
// its box is next painted.
TEST(Pictures, ABoxWhosePictureWasDroppedAsksAgainWhenPainted) {
  const std::string png = png_bytes();
  std::atomic<int> requests{0};
  http::Server srv([&](http::Request&, http::Response& res) {
    ++requests;
    res.body = png;
  });
  ASSERT_TRUE(srv.listen("127.0.0.1:0"));
  std::thread th([&] { (void)srv.serve(); });
  {
    ApiClient client("http://127.0.0.1:" + std::to_string(srv.port()));
    Pictures pictures(client, 2);
    std::vector<std::unique_ptr<PosterBox>> boxes;
    for (const char* key : {"/a.png", "/b.png", "/c.png"}) {
      boxes.push_back(std::make_unique<PosterBox>(QSize(150, 225), true));
      pictures.load(boxes.back().get(), key, "w185");
      ASSERT_TRUE(wait_until([&] { return boxes.back()->has_picture(); }));
    }
    EXPECT_EQ(requests.load(), 3);
    EXPECT_FALSE(boxes[0]->picture()) << "two are kept: the first went";
    boxes[0]->grab();
    EXPECT_TRUE(wait_until([&] { return boxes[0]->has_picture(); }));
    EXPECT_EQ(requests.load(), 4);
    EXPECT_TRUE(boxes[0]->picture());
  }
  srv.stop();
  th.join();
}

}  // namespace
}  // namespace lanto::desktop

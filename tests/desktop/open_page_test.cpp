// A viewer's own link or file in the window: a hand-over from `lanto open`,
// a magnet pasted into the search field, a refusal said in Russian, the
// release page with sizes and its playlist link, and a torrent without video.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "base/base64.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/cards.hpp"
#include "testkit/testkit.hpp"
#include "wait.hpp"
#include "window_fixture.hpp"

namespace lanto::desktop {
namespace {

// Drives the window against a relay whose hook plays two routes: /api/opening/take gives out what
// hand() queued, and /api/open records the request, then answers with torrent_ or with refusal_. A
// test queues, pastes or drops something, waits in page_named() or refusal() for the window to
// react, and then compares what reached the hook. The hook takes mu_ for its whole run, so a test
// must not hold that lock while it waits for an answer.
const std::string kHash(40, 'b');

class OpenWindow : public StagedWindow {
 protected:
  void SetUp() override {
    relay_->hook([this](const http::Request& req, http::Response& res) {
      std::lock_guard g(mu_);
      if (req.path == "/api/opening/take") {
        // Items leave in the order they were queued and are erased as they go, so one hand-over is
        // given out once; with nothing queued the answer is 204 and no body.
        if (handed_.empty()) {
          res.status = 204;
        } else {
          res.body = handed_.front().dump();
          handed_.erase(handed_.begin());
        }
        return true;
      }
      if (req.path == "/api/open") {
        // Recorded before the refusal is looked at, so opened() counts refused requests too.
        opened_.push_back(nlohmann::json::parse(req.body));
        res.status = refusal_ ? 400 : 200;
        res.body = refusal_ ? nlohmann::json{{"error", *refusal_}, {"kind", "bad_request"}}.dump()
                            : torrent_.dump();
        return true;
      }
      return false;
    });
    open_window();
    app_->start();
  }
  void hand(const std::string& kind, const std::string& value) {
    std::lock_guard g(mu_);
    handed_.push_back({{"kind", kind}, {"value", value}});
  }
  size_t opened() {
    std::lock_guard g(mu_);
    return opened_.size();
  }
  // The dialog titled "Не получилось открыть", once shown: its text.
  QString refusal() {
    QString said;
    EXPECT_TRUE(wait_until([&] {
      // Dialogs closed in an earlier round may still be children of the shell, hence the
      // visibility check. Closing the dialog here lets the next call wait for a new one.
      for (QDialog* d : app_->shell().findChildren<QDialog*>()) {
        if (!d->isVisible() || d->windowTitle() != QString::fromUtf8("Не получилось открыть"))
          continue;
        for (QLabel* l : d->findChildren<QLabel*>())
          if (!l->text().isEmpty()) said = l->text();
        d->close();
      }
      return !said.isEmpty();
    }));
    return said;
  }
  // Waits for a page whose heading is `name`.
  QWidget* page_named(const QString& name) {
    // Stays null when the wait runs out, so callers assert on the result before using it.
    QWidget* found = nullptr;
    EXPECT_TRUE(wait_until([&] {
      QWidget* top = app_->shell().top();
      if (!top) return false;
      for (QLabel* l : top->findChildren<QLabel*>())
        if (l->text() == name) found = top;
      return found != nullptr;
    }));
    return found;
  }

  std::mutex mu_;
  std::vector<nlohmann::json> handed_;
  std::vector<nlohmann::json> opened_;
  // While set, /api/open answers 400 with this text; unset, it answers with torrent_.
  std::optional<std::string> refusal_;
  // Episode 2 is listed before episode 1 so that the page's own ordering shows, and the .nfo is
  // there to be left out of the tiles. 3 << 20 bytes is what the page writes as "3 МБ".
  nlohmann::json torrent_ = {{"hash", kHash},
                             {"name", "Друзья.S01.720p"},
                             {"files",
                              {{{"id", 0}, {"path", "Friends.S01E02.720p.mkv"}, {"size", 3 << 20}},
                               {{"id", 1}, {"path", "Friends.S01E01.720p.mkv"}, {"size", 3 << 20}},
                               {{"id", 2}, {"path", "Friends.S01.nfo"}, {"size", 100}}}}};
};

TEST_F(OpenWindow, AHandOverOpensTheTorrentsPageWithSizesAndItsPlaylistLink) {
  hand("magnet", "magnet:?xt=urn:btih:" + kHash);
  QWidget* page = page_named(QString::fromUtf8("Друзья.S01.720p"));
  ASSERT_NE(page, nullptr);
  QStringList tiles;
  for (Tappable* t : page->findChildren<Tappable*>()) tiles << t->accessibleName();
  // The whole list is compared: id 1 (E01) comes before id 0 (E02), and the .nfo has no tile.
  EXPECT_EQ(tiles,
            (QStringList{QString::fromUtf8("Серия 1, 3 МБ"), QString::fromUtf8("Серия 2, 3 МБ")}));
  QPushButton* copy = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->accessibleName() == QString::fromUtf8("Скопировать ссылку на плейлист")) copy = b;
  ASSERT_NE(copy, nullptr);
  copy->click();
  // This service listens on this machine alone: the link is its own address.
  QString want = QString::fromStdString(relay_->url() + "/m3u/" + kHash);
  EXPECT_TRUE(wait_until([&] { return QApplication::clipboard()->text() == want; }))
      << QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copy->text(), QString::fromUtf8("Ссылка скопирована"));
}

TEST_F(OpenWindow, APastedMagnetOpensInsteadOfASearch) {
  ASSERT_TRUE(wait_until([&] { return app_->shell().top() != nullptr && opened() == 0; }));
  // Counted before the paste and compared at the end: setting the text must not cause a catalog
  // search as well.
  int searches = relay_->count("/api/catalog/search");
  std::string magnet = "magnet:?xt=urn:btih:" + kHash + "&dn=Friends";
  // The spaces around the link are deliberate: the request is expected to carry the bare magnet.
  app_->shell().query()->setText(QString::fromStdString("  " + magnet + " "));
  ASSERT_NE(page_named(QString::fromUtf8("Друзья.S01.720p")), nullptr);
  // Locked after page_named(), since the hook needs the same mutex to answer /api/open. From here
  // opened_ is read directly: opened() would lock mu_ a second time.
  std::lock_guard g(mu_);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], (nlohmann::json{{"kind", "magnet"}, {"value", magnet}}));
  EXPECT_TRUE(app_->shell().query()->text().isEmpty());
  EXPECT_EQ(relay_->count("/api/catalog/search"), searches);
}

TEST_F(OpenWindow, AFileDroppedOnTheWindowIsSentAsItsBytes) {
  testkit::TempDir dir;
  std::string path = dir.file("Друзья S01.torrent");
  // The zero byte is appended on its own because a plain literal would end at it. The 22 bytes
  // must come back whole, which a text-style read or copy would not manage.
  std::string bytes = std::string("d4:infod4:name3:abce") + '\0' + "e";
  std::ofstream(path, std::ios::binary) << bytes;
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  // A real drop follows only an accepted drag-enter, so that is checked first. Both events merely
  // point at the mime data, which has to outlive them.
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, mime.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(&app_->shell(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&app_->shell(), &drop);
  ASSERT_NE(page_named(QString::fromUtf8("Друзья.S01.720p")), nullptr);
  std::lock_guard g(mu_);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0]["kind"], "torrent");
  EXPECT_EQ(base64::decode(opened_[0]["value"].get<std::string>()).value(), bytes);
}

TEST_F(OpenWindow, RefusalsAreSaidInRussianAndOpenNothing) {
  struct Case {
    std::string kind, value, error;
    const char* said;
  } cases[] = {
      {"magnet", "magnet:?dn=x", "the magnet link has no info-hash",
       "В magnet-ссылке нет хеша раздачи (xt=urn:btih:…). Скопируйте ссылку целиком."},
      {"url", "http://example.org/x", "the address answered with a web page, not a torrent file",
       "По ссылке открывается веб-страница, а не торрент-файл."},
      {"file", "/nonexistent/x.torrent", "", "Файл не найден: /nonexistent/x.torrent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    size_t before = opened();
    size_t depth = app_->shell().depth();
    // Set before hand(), because the hook picks its answer from it as soon as the window sends the
    // request.
    refusal_ = c.error;
    hand(c.kind, c.value);
    EXPECT_EQ(refusal(), QString::fromUtf8(c.said));
    // refusal() has already waited for the dialog, so the counts are settled. The magnet and the
    // link add one request apiece (0 to 1 to 2), the absent file adds none, and no case pushes a
    // page.
    EXPECT_EQ(app_->shell().depth(), depth);
    // A file that is not there never reaches the service.
    EXPECT_EQ(opened(), before + (c.kind == "file" ? 0 : 1));
  }
}

TEST_F(OpenWindow, ATorrentWithoutVideoShowsItsFilesAndSaysSo) {
  // Replaced before the hand-over, as the hook dumps torrent_ when the request comes.
  torrent_["files"] = {{{"id", 0}, {"path", "readme.txt"}, {"size", 2048}},
                       {{"id", 1}, {"path", "cover.jpg"}, {"size", 5 << 20}}};
  hand("magnet", "magnet:?xt=urn:btih:" + kHash);
  QWidget* page = page_named(QString::fromUtf8("Друзья.S01.720p"));
  ASSERT_NE(page, nullptr);
  QStringList texts;
  for (QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Здесь нет видео")))
      << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("cover.jpg · 5 МБ")))
      << texts.join("|").toStdString();
  // Files are shown as plain labels here: with no video there is nothing to tap.
  EXPECT_TRUE(page->findChildren<Tappable*>().isEmpty());
}

}  // namespace
}  // namespace lanto::desktop

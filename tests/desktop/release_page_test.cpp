// The tracker search page: releases as cards with their filters, and a
// release opened: one video plays, several are listed, none is said.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "canned.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/player_dialog.hpp"
#include "desktop/ui/release_page.hpp"
#include "wait.hpp"
#include "window_fixture.hpp"

namespace lanto::desktop {
namespace {

nlohmann::json release_json(const std::string& quality, const std::string& season, int seeders,
                            const std::string& title = "Раздача") {
  nlohmann::json info = {{"quality", quality}, {"voice", {"Дубляж"}}};
  if (!season.empty()) info["season"] = season;
  return {
      {"tracker", "RuTor"},
      {"title", title},
      {"size", 1073741824},
      {"seeders", seeders},
      {"leechers", 0},
      {"info", info},
      {"source", {{"kind", "magnet"}, {"value", "magnet:?xt=urn:btih:" + std::string(40, 'a')}}}};
}

class ReleaseWindow : public StagedWindow {
 protected:
  void SetUp() override {
    relay_->hook([this](const http::Request& req, http::Response& res) {
      if (req.path == "/api/search") {
        res.body = search_.dump();
        return true;
      }
      if (req.path == "/api/open") {
        res.body = torrent_.dump();
        return true;
      }
      if (req.path.starts_with("/api/preload/")) {
        res.body = R"({"done":0,"total":1,"ready":false})";
        return true;
      }
      return false;
    });
    open_window();
  }
  ReleaseList* searched(const char* query) {
    QWidget* before = app_->shell().top();
    app_->raw_search(QString::fromUtf8(query));
    // The page shows at once, its list searching in place of any message.
    QWidget* top = app_->shell().top();
    EXPECT_NE(top, before);
    auto* list = top ? top->findChild<ReleaseList*>() : nullptr;
    if (list == nullptr) return nullptr;
    EXPECT_TRUE(list->searching());
    EXPECT_TRUE(list->message().isEmpty());
    EXPECT_TRUE(wait_until([&] { return !list->searching(); }));
    return list;
  }

  nlohmann::json search_ = {{"releases", nlohmann::json::array()}};
  nlohmann::json torrent_;
};

TEST_F(ReleaseWindow, HeadingsMessagesAndFilters) {
  search_ = {{"releases", nlohmann::json::array()}, {"failed", {"RuTor", "NNM-Club"}}};
  ReleaseList* list = searched("щщщ");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->message(), QString::fromUtf8("Трекеры сейчас недоступны (не ответили: RuTor, "
                                               "NNM-Club). Попробуйте позже."));
  EXPECT_EQ(list->heading_text(), QString::fromUtf8("Раздачи на трекерах: «щщщ»")) << "one heading";

  search_ = {{"releases", nlohmann::json::array()}, {"failed", {"NNM-Club"}}};
  for (int i = 0; i < 12; ++i)
    search_["releases"].push_back(release_json(i < 4 ? "2160p" : "1080p", i % 2 ? "1" : "2", i));
  list = searched("шоу");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->heading_text(),
            QString::fromUtf8("Раздачи на трекерах: «шоу» · 12 (не ответили: NNM-Club)"));
  EXPECT_EQ(list->cards(), 12);
  ASSERT_NE(list->select(ReleaseFilter::quality), nullptr);
  EXPECT_EQ(list->select(ReleaseFilter::source), nullptr) << "no sources: no select";
  EXPECT_NE(list->select(ReleaseFilter::order), nullptr) << "the order is always there";
  list->select(ReleaseFilter::quality)->setCurrentText("4K");
  EXPECT_TRUE(wait_until([&] { return list->cards() == 4; }));
  list->select(ReleaseFilter::season)->setCurrentText(QString::fromUtf8("Сезон 1"));
  EXPECT_TRUE(wait_until([&] { return list->cards() == 2; }));
  list->select(ReleaseFilter::quality)->setCurrentText("1080p");
  list->select(ReleaseFilter::season)->setCurrentIndex(0);
  EXPECT_TRUE(wait_until([&] { return list->cards() == 8; }));
  for (Tappable* card : list->findChildren<Tappable*>()) {
    if (card->isVisible()) {
      EXPECT_FALSE(card->accessibleName().isEmpty());
    }
  }
}

TEST_F(ReleaseWindow, OpeningAReleaseListsPlaysOrSaysNoVideo) {
  search_ = {{"releases", {release_json("1080p", "1", 20, "Шоу / Сезон 1")}}};
  struct Case {
    const char* what;
    nlohmann::json files;
  } cases[] = {
      {"several",
       {{{"id", 0}, {"path", "Show/Show.S01E02.mkv"}, {"size", 1 << 20}},
        {{"id", 1}, {"path", "Show/Show.S01E01.mkv"}, {"size", 1 << 20}},
        {{"id", 2}, {"path", "Show/info.nfo"}, {"size", 1}}}},
      {"one", {{{"id", 3}, {"path", "film.mp4"}, {"size", 10}}}},
      {"none", {{{"id", 0}, {"path", "readme.txt"}, {"size", 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    torrent_ = {{"hash", std::string(40, 'a')}, {"name", "Шоу"}, {"files", c.files}};
    ReleaseList* list = searched("шоу");
    ASSERT_NE(list, nullptr);
    size_t depth = app_->shell().depth();
    list->findChild<Tappable*>()->click();
    if (std::string(c.what) == "several") {
      ASSERT_TRUE(wait_until([&] { return app_->shell().depth() == depth + 1; }));
      QStringList tiles;
      for (Tappable* t : app_->shell().top()->findChildren<Tappable*>())
        tiles << t->accessibleName();
      EXPECT_EQ(tiles, (QStringList{QString::fromUtf8("Серия 1, 1 МБ"),
                                    QString::fromUtf8("Серия 2, 1 МБ")}));
    } else if (std::string(c.what) == "one") {
      ASSERT_TRUE(wait_until([&] {
        auto* d = app_->shell().findChild<PlayerDialog*>();
        return d && d->isVisible() && d->status() == QString::fromUtf8("Ищем источники…");
      }));
      for (QPushButton* b : app_->shell().findChild<PlayerDialog*>()->findChildren<QPushButton*>())
        b->click();  // Отмена
    } else {
      QDialog* said = nullptr;
      ASSERT_TRUE(wait_until([&] {
        for (QDialog* d : app_->shell().findChildren<QDialog*>())
          if (d->isVisible() && d->windowTitle() == QString::fromUtf8("Нет видео")) said = d;
        return said != nullptr;
      }));
      said->close();
    }
  }
}

}  // namespace
}  // namespace lanto::desktop

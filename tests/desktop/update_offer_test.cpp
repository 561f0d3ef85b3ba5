// The update offer on real widgets, with the self-update stood in for.
#include "desktop/ui/update_offer.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <mutex>

#include "desktop/ui/shell.hpp"
#include "wait.hpp"

namespace lanto::desktop {
namespace {

using namespace std::chrono_literals;

// A self-update whose answers each test sets; counts what it was asked.
struct FakeUpdate {
  std::string version_file = "v0.3.0";
  Outcome can = {};
  Outcome installed = {};
  Outcome restarted = {};
  std::atomic<int> checks{0};
  std::atomic<int> quits{0};
  std::atomic<int> installs{0};
  std::mutex mu;
  std::condition_variable_any step;
  bool release_install = true;  // false: the installation waits for it

  Updater updater(std::string current) {
    Updater u;
    u.current = std::move(current);
    u.first_check = 10ms;
    u.recheck = 30ms;
    u.host = "dl.example";
    u.latest = [this](const Context&, const std::string& cur) -> Result<update::Latest> {
      ++checks;
      return update::Latest{version_file, cur == "v0.2.0" && version_file == "v0.3.0"};
    };
    u.supported = [this] { return can; };
    u.install = [this](const Context& ctx, const std::string&, const update::Progress& p) {
      ++installs;
      p(0.25);
      std::unique_lock l(mu);
      if (!ctx.wait(step, l, [this] { return release_install; }))
        return Outcome(fail(canceled_error()));
      p(1.0);
      return installed;
    };
    u.restart = [this] { return restarted; };
    u.quit_service = [this] { ++quits; };
    return u;
  }
};

QString banner_text(Shell& ui) {
  auto* label = ui.banner()->findChild<QLabel*>();
  return ui.banner()->isVisibleTo(&ui) && label ? label->text() : QString();
}

QPushButton* button(QWidget* in, const char* text) {
  for (auto* b : in->findChildren<QPushButton*>()) {
    if (b->text() == QString::fromUtf8(text)) return b;
  }
  return nullptr;
}

// The information dialog that replaced the progress dialog.
QString said(Shell& ui, const char* title) {
  for (auto* d : ui.findChildren<QDialog*>()) {
    if (d->isVisible() && d->windowTitle() == QString::fromUtf8(title)) {
      return d->findChild<QLabel*>()->text();
    }
  }
  return {};
}

TEST(UpdateOffer, OffersANewerReleaseOnlyWhenItCanBeInstalled) {
  struct Case {
    const char* name;
    std::string current;
    bool writable;
    bool offered;
  };
  const Case cases[] = {
      {"newer", "v0.2.0", true, true},
      {"same version", "v0.3.0", true, false},
      {"development build", "dev", true, false},
      {"read-only folder", "v0.2.0", false, false},
  };
  for (const auto& c : cases) {
    FakeUpdate fake;
    if (!c.writable)
      fake.can =
          fail("нет прав на запись в папку с программой — обновите через установщик с сайта");
    Shell ui([](Section) {});
    ui.show();
    UpdateOffer offer(ui, fake.updater(c.current));
    offer.check_updates();
    if (c.offered) {
      ASSERT_TRUE(wait_until([&] { return !banner_text(ui).isEmpty(); })) << c.name;
      EXPECT_EQ(banner_text(ui), QString::fromUtf8("Доступна новая версия lanto 0.3.0"));
      // One offer: the check has ended.
      ASSERT_TRUE(wait_until([&] { return !offer.checking(); })) << c.name;
      EXPECT_EQ(fake.checks, 1) << c.name << ": one check, one offer, and the check ended";
    } else {
      // Not offered, and asked again later.
      ASSERT_TRUE(wait_until([&] { return fake.checks >= 3; })) << c.name;
      EXPECT_TRUE(banner_text(ui).isEmpty()) << c.name;
    }
  }
}

TEST(UpdateOffer, LaterHidesTheBanner) {
  FakeUpdate fake;
  Shell ui([](Section) {});
  ui.show();
  UpdateOffer offer(ui, fake.updater("v0.2.0"));
  offer.offer_update("v0.3.0");
  ASSERT_EQ(banner_text(ui), QString::fromUtf8("Доступна новая версия lanto 0.3.0"));
  button(ui.banner(), "Позже")->click();
  EXPECT_TRUE(banner_text(ui).isEmpty());
  EXPECT_EQ(offer.progress_dialog(), nullptr);
}

TEST(UpdateOffer, InstallsWithProgressThenRestartsOrSaysWhy) {
  struct Case {
    const char* name;
    Outcome installed;
    Outcome restarted;
    const char* title;  // the information dialog, or nullptr when restarted
    const char* text;
  };
  const Case cases[] = {
      {"restarted", {}, {}, nullptr, nullptr},
      {"install failed",
       fail("загрузка прервалась"),
       {},
       "Не удалось обновить",
       "Скачайте новую версию на dl.example."},
      {"restart failed",
       {},
       fail("starting /x/lanto: Permission denied"),
       "Обновление установлено",
       "Закройте lanto и откройте его снова — запустится новая версия."},
  };
  for (const auto& c : cases) {
    FakeUpdate fake;
    fake.installed = c.installed;
    fake.restarted = c.restarted;
    fake.release_install = false;
    Shell ui([](Section) {});
    ui.show();
    UpdateOffer offer(ui, fake.updater("v0.2.0"));
    offer.offer_update("v0.3.0");
    button(ui.banner(), "Обновить")->click();
    QDialog* d = offer.progress_dialog();
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Обновление"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->findChild<QLabel*>()->text(), QString::fromUtf8("Скачиваем v0.3.0…"));
    auto* bar = d->findChild<QProgressBar*>();
    ASSERT_TRUE(wait_until([&] { return bar->value() == bar->maximum() / 4; })) << c.name;
    {
      std::lock_guard l(fake.mu);
      fake.release_install = true;
    }
    fake.step.notify_all();
    if (c.title == nullptr) {
      ASSERT_TRUE(wait_until([&] { return fake.quits == 1; })) << c.name;
      EXPECT_EQ(d->findChild<QLabel*>()->text(), QString::fromUtf8("Перезапускаем…"));
      EXPECT_EQ(bar->value(), bar->maximum());
      continue;
    }
    ASSERT_TRUE(wait_until([&] { return !said(ui, c.title).isEmpty(); })) << c.name;
    EXPECT_EQ(said(ui, c.title), QString::fromUtf8(c.text)) << c.name;
    EXPECT_TRUE(offer.progress_dialog() == nullptr || !offer.progress_dialog()->isVisible())
        << c.name;
    EXPECT_EQ(fake.quits, 0) << c.name;
  }
}

TEST(UpdateOffer, ClosingTheWindowEndsADownloadInProgress) {
  FakeUpdate fake;
  fake.release_install = false;  // only the window's end lets it go
  Shell ui([](Section) {});
  auto offer = std::make_unique<UpdateOffer>(ui, fake.updater("v0.2.0"));
  offer->install_update("v0.3.0");
  ASSERT_TRUE(wait_until([&] { return fake.installs == 1; }));
  offer.reset();  // returns: the installation saw its context end
  EXPECT_EQ(fake.quits, 0);
}

}  // namespace
}  // namespace lanto::desktop

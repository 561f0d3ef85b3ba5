#include "desktop/ui/update_offer.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "config/config.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/shell.hpp"
#include "desktop/ui/theme.hpp"
#include "update/install.hpp"
#include "update/site.hpp"

namespace lanto::desktop {

namespace {

constexpr int kBarSteps = 1000;

}  // namespace

Updater shipped_updater(std::string current, std::function<void()> quit_service) {
  Updater u;
  u.current = std::move(current);
  u.quit_service = std::move(quit_service);
  u.host = update::download_host();
  auto site = update::shipped_site();
  auto dir = update::install_dir();
  Error off = !site ? site.error() : !dir ? dir.error() : Error();
  if (!site || !dir) {
    // Checked (and logged) every 6 hours like an unreachable site.
    u.latest = [off](const Context&, const std::string&) -> Result<update::Latest> {
      return fail(off);
    };
    return u;
  }
  // The window's own requests to the service never take the proxy; the
  // update site's do, as config.toml names it at the time.
  u.latest = [site = *site](const Context& ctx, const std::string& cur) {
    httpc::set_proxy(config::proxy_setting());
    return update::latest(ctx, site, cur);
  };
  u.supported = [dir = *dir] { return update::supported(dir); };
  u.install = [site = *site, dir = *dir](const Context& ctx, const std::string& v,
                                         const update::Progress& p) {
    httpc::set_proxy(config::proxy_setting());
    return update::install(ctx, site, dir, v, p);
  };
  u.restart = [dir = *dir] { return update::restart(dir); };
  return u;
}

UpdateOffer::UpdateOffer(Shell& shell, Updater updater)
    : shell_(&shell), up_(std::move(updater)), alive_(std::make_unique<QObject>()) {}

UpdateOffer::~UpdateOffer() {
  life_.cancel();
  if (check_.joinable()) check_.join();
  if (install_.joinable()) install_.join();
}

void UpdateOffer::check_updates() {
  if (check_.joinable() || !up_.latest) return;
  QPointer<QObject> alive(alive_.get());
  checking_ = true;
  check_ = std::jthread([this, alive] {
    struct Ended {
      std::atomic<bool>& flag;
      ~Ended() { flag = false; }
    } ended{checking_};
    if (!life_.sleep_for(up_.first_check)) return;
    while (true) {
      auto found = up_.latest(life_, up_.current);
      if (!found) {
        log::warn("update check", {{"err", found.error()}});
      } else if (!found->newer) {
        log::info("no newer release", {{"latest", found->version}, {"running", up_.current}});
      } else {
        auto can = up_.supported();
        if (can) {
          log::info("update offered", {{"version", found->version}});
          on_ui(alive, [this, v = found->version] { offer_update(v); });
          return;  // one offer while the window stays open
        }
        log::info("update not offered", {{"version", found->version}, {"err", can.error()}});
      }
      if (!life_.sleep_for(up_.recheck)) return;
    }
  });
}

void UpdateOffer::offer_update(const std::string& latest) {
  if (!shell_) return;
  QWidget* banner = shell_->banner();
  std::string shown = latest.starts_with('v') ? latest.substr(1) : latest;
  auto* box = new QFrame;
  box->setObjectName("updateBanner");
  box->setStyleSheet(QString("#updateBanner { background: %1; border-radius: 8px; }")
                         .arg(colors::kSelection.name()));
  box->setAccessibleName(QString::fromUtf8("Обновление"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(kInset, kGap, kGap, kGap);
  auto* text =
      new QLabel(QString::fromUtf8("Доступна новая версия lanto ") + QString::fromStdString(shown));
  text->setStyleSheet(QString("color: %1; font-weight: bold;").arg(colors::kForeground.name()));
  row->addWidget(text, 1);
  auto* later = new QPushButton(QString::fromUtf8("Позже"));
  later->setFlat(true);
  later->setAccessibleName(later->text());
  auto* now =
      new QPushButton(theme_icon("download", colors::kBackground), QString::fromUtf8("Обновить"));
  now->setAccessibleName(now->text());
  now->setStyleSheet(
      QString("QPushButton { background: %1; color: %2; padding: 6px 16px; font-weight: bold; }")
          .arg(colors::kForeground.name(), colors::kBackground.name()));
  row->addWidget(later);
  row->addWidget(now);
  QObject::connect(later, &QPushButton::clicked, banner, [banner] { banner->hide(); });
  QObject::connect(now, &QPushButton::clicked, banner, [this, latest] { install_update(latest); });

  while (QLayoutItem* old = banner->layout()->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  banner->layout()->addWidget(box);
  banner->show();
}

void UpdateOffer::install_update(const std::string& latest) {
  if (!shell_ || dialog_) return;  // one installation at a time
  auto* d = new QDialog(shell_);
  d->setWindowTitle(QString::fromUtf8("Обновление"));
  d->setModal(true);
  d->setFixedWidth(400);
  auto* col = new QVBoxLayout(d);
  auto* label = new QLabel(
      QString::fromUtf8("Скачиваем ") + QString::fromStdString(latest) + QString::fromUtf8("…"), d);
  auto* bar = new QProgressBar(d);
  bar->setRange(0, kBarSteps);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setAccessibleName(QString::fromUtf8("Загрузка обновления"));
  col->addWidget(label);
  col->addWidget(bar);
  dialog_ = d;
  dialog_label_ = label;
  dialog_bar_ = bar;
  d->show();

  QPointer<QObject> alive(alive_.get());
  if (install_.joinable()) install_.join();
  install_ = std::jthread([this, alive, latest] {
    auto progress = [this, alive](double f) {
      on_ui(alive, [this, f] {
        if (dialog_bar_) dialog_bar_->setValue(static_cast<int>(f * kBarSteps));
      });
    };
    auto done = up_.install(life_, latest, progress);
    if (!done) {
      log::warn("update", {{"err", done.error()}});
      on_ui(alive, [this] {
        failed(QString::fromUtf8("Не удалось обновить"),
               QString::fromUtf8("Скачайте новую версию на ") + QString::fromStdString(up_.host) +
                   ".");
      });
      return;
    }
    on_ui(alive, [this] {
      if (dialog_label_) dialog_label_->setText(QString::fromUtf8("Перезапускаем…"));
      if (dialog_bar_) dialog_bar_->setValue(kBarSteps);
    });
    auto restarted = up_.restart();
    if (!restarted) {
      log::warn("restart after update", {{"err", restarted.error()}});
      on_ui(alive, [this] {
        failed(QString::fromUtf8("Обновление установлено"),
               QString::fromUtf8("Закройте lanto и откройте его снова — запустится новая версия."));
      });
      return;
    }
    log::info("restarting after update", {{"version", latest}});
    if (up_.quit_service) up_.quit_service();
    on_ui(alive, [] { QCoreApplication::quit(); });
  });
}

void UpdateOffer::failed(const QString& title, const QString& text) {
  if (dialog_) {
    dialog_->hide();
    dialog_->deleteLater();
  }
  if (shell_) shell_->inform(title, text);
}

}  // namespace lanto::desktop

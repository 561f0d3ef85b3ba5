/*
 * Asks the service whether it answers until it does, then hands over to the caller. The questions
 * form a loop: a ping runs on a background thread, its answer returns to the UI thread, and a
 * failure starts a timer that leads to the next ping. The timer and the retry button enter through
 * the same function, where a flag keeps a second ping from starting beside the first. A count of
 * failures decides when the waiting text gives way to the reason and the button.
 */
#include "desktop/ui/connect_page.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/log.hpp"
#include "desktop/api/client.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

ConnectPage::ConnectPage(ApiClient& client, std::function<void()> reached, QWidget* parent)
    : QWidget(parent), client_(client), reached_(std::move(reached)) {
  auto* col = new QVBoxLayout(this);
  col->addStretch(1);
  text_ = heading(QString(), 20);
  text_->setAlignment(Qt::AlignCenter);
  col->addWidget(text_);
  spinner_ = spinner(QSize(160, 6));
  col->addWidget(spinner_, 0, Qt::AlignHCenter);
  why_ = new QLabel;
  why_->setWordWrap(true);
  why_->setAlignment(Qt::AlignCenter);
  why_->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  col->addWidget(why_);
  retry_ = new QPushButton(theme_icon("viewRefresh", colors::kForeground),
                           QString::fromUtf8("Повторить"));
  retry_->setAccessibleName(retry_->text());
  connect(retry_, &QPushButton::clicked, this, [this] {
    // Starts a new round of quiet tries. If a ping is already under way, try_now() returns at once
    // and that ping's answer counts as the first of the round.
    tries_ = 0;
    show_waiting();
    try_now();
  });
  col->addWidget(retry_, 0, Qt::AlignHCenter);
  col->addStretch(2);

  // Single shot, so the pause is counted from a failed answer and not from the last question: a
  // slow ping delays the next one instead of overlapping it.
  again_.setSingleShot(true);
  connect(&again_, &QTimer::timeout, this, [this] { try_now(); });
  show_waiting();
  try_now();
}

QString ConnectPage::text() const {
  return text_->text();
}

void ConnectPage::show_waiting() {
  failed_ = false;
  text_->setText(QString::fromUtf8("Подключаемся к lanto…"));
  why_->clear();
  retry_->hide();
}

void ConnectPage::try_now() {
  if (asking_) return;  // one question at a time; its answer schedules the next
  asking_ = true;
  again_.stop();
  // The page may be deleted while the ping runs. Its answer is then dropped, but the ping itself
  // still uses the client, which must outlive the call.
  in_background<Outcome>(
      this, [&client = client_] { return client.ping(); },
      [this](const Outcome& got) {
        asking_ = false;
        answered(got);
      });
}

void ConnectPage::answered(const Outcome& got) {
  if (got) {
    if (reached_) reached_();
    return;
  }
  // With the limit at 3, the first two failures leave the waiting text alone and the third shows
  // the reason. failed_ then keeps the log to one warning a round.
  if (++tries_ >= kTriesBeforeSaying && !failed_) {
    failed_ = true;  // said once; the later tries go on quietly
    text_->setText(QString::fromUtf8("Нет связи с lanto"));
    log::warn("service not answering", {{"server", client_.base()}, {"err", got.error()}});
    why_->setText(QString::fromUtf8("Сервер lanto по адресу %1 не отвечает. Окно подключится "
                                    "само, как только он ответит.")
                      .arg(QString::fromStdString(client_.base())));
    retry_->show();
  }
  again_.start(1000);  // keeps asking: a service that comes back is found
}

}  // namespace lanto::desktop

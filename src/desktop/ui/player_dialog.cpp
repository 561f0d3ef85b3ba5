/*
 * Shows the way from choosing a video to its player, as a modal dialog that never drives the work
 * itself. Callers push states in; progress() and show_switching() both end in set_status(), which
 * swaps between two stacked bars, one measured and one endless. Cancelling goes the other way:
 * reject() raises the shared flag, calls on_cancel and lets the dialog delete itself.
 */
#include "desktop/ui/player_dialog.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "base/log.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/ui/cards.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

constexpr int kSteps = 1000;  // the bar's resolution

}  // namespace

PlayerDialog::PlayerDialog(Pictures& pictures, const Title& title, const QString& subtitle,
                           QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Готовим видео"));
  setModal(true);
  setFixedWidth(440);
  QString name = title.name.empty() ? QString("lanto") : QString::fromStdString(title.name);
  subtitle_ = subtitle;
  // A title with an episode reads "Name · Серия 5"; the same text is the heading here and the
  // title start_watch() gives the player.
  media_title_ = subtitle.isEmpty() ? name : name + QString::fromUtf8(" · ") + subtitle;

  auto* col = new QVBoxLayout(this);
  col->setSpacing(kGap);
  if (!title.poster.empty())
    col->addWidget(poster_frame(pictures, title.poster, "w342", QSize(180, 270)), 0,
                   Qt::AlignHCenter);
  QLabel* heading_label = heading(media_title_, 16);
  heading_label->setAlignment(Qt::AlignCenter);
  col->addWidget(heading_label);

  bar_ = new QProgressBar;
  bar_->setRange(0, kSteps);
  bar_->setTextVisible(false);
  bar_->setAccessibleName(QString::fromUtf8("Готовность"));
  spin_ = new QProgressBar;
  // An empty range, 0 to 0, is what makes Qt draw a busy indicator instead of a share.
  spin_->setRange(0, 0);
  spin_->setTextVisible(false);
  spin_->setAccessibleName(QString::fromUtf8("Готовность"));
  col->addWidget(bar_);
  col->addWidget(spin_);
  bar_->hide();

  text_ = new QLabel;
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  col->addWidget(text_);
  details_ = new QLabel;
  details_->setAlignment(Qt::AlignCenter);
  details_->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  details_->hide();
  col->addWidget(details_);

  auto* cancel =
      new QPushButton(theme_icon("cancel", colors::kForeground), QString::fromUtf8("Отмена"));
  cancel->setAccessibleName(QString::fromUtf8("Отмена"));
  connect(cancel, &QPushButton::clicked, this, &PlayerDialog::reject);
  col->addWidget(cancel, 0, Qt::AlignHCenter);
}

void PlayerDialog::reject() {
  // exchange() returns the old value, so a second reject() before the deferred deletion does not
  // run on_cancel again. QDialog::reject() is not called, so the dialog's finished() and
  // rejected() signals are not sent.
  if (!cancelled_->exchange(true) && on_cancel) on_cancel();
  hide();
  deleteLater();  // late answers hold it through a QPointer
}

void PlayerDialog::set_status(const QString& text, double value) {
  // Progress repeats the same text with new values; logging only a changed text keeps that to one
  // line.
  if (text != text_->text()) log::info("player dialog", {{"status", text.toStdString()}});
  text_->setText(text);
  if (value < 0) {
    bar_->hide();
    spin_->show();
    return;
  }
  spin_->hide();
  bar_->show();
  // Clamping keeps a share above 1 inside the bar's range; 0.4567 becomes step 457.
  bar_->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kSteps)));
}

void PlayerDialog::progress(const PreloadStatus& s) {
  if (s.done > 0) {
    // A total that is not known yet is replaced by 1 to avoid dividing by zero. With 3 of 12 done
    // the share is 0.25, step 250 of the bar.
    double total = s.total > 0 ? static_cast<double>(s.total) : 1;
    set_status(QString::fromUtf8("Загружаем начало…"), static_cast<double>(s.done) / total);
  } else {
    set_status(QString::fromUtf8("Ищем источники…"), -1);
  }
  std::string line = preload_details(s);
  details_->setText(QString::fromStdString(line));
  details_->setVisible(!line.empty());
}

void PlayerDialog::show_switching() {
  set_status(QString::fromUtf8("Раздача не отвечает — пробуем другую…"), -1);
  details_->hide();
}

QString PlayerDialog::details() const {
  // isHidden() reads the label's own state, so the answer does not depend on whether the dialog
  // itself is on screen.
  return details_->isHidden() ? QString() : details_->text();
}

QString PlayerDialog::status() const {
  return text_->text();
}

double PlayerDialog::shown_value() const {
  return bar_->isHidden() ? -1 : static_cast<double>(bar_->value()) / kSteps;
}

}  // namespace lanto::desktop

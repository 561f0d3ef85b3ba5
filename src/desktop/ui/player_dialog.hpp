// "Готовим видео": the poster and the media title, a bar or an endless
// indicator with the status, and "Отмена". Cancelling is seen by the
// background tasks through a flag they share with the dialog.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

#include "desktop/api/records.hpp"

class QLabel;
class QProgressBar;

namespace lanto::desktop {

class Pictures;

class PlayerDialog : public QDialog {
  Q_OBJECT

 public:
  // subtitle: "Серия 5" and the like, or empty.
  PlayerDialog(Pictures& pictures, const Title& title, const QString& subtitle, QWidget* parent);

  // value < 0: the endless indicator; else the bar at value (0 to 1).
  void set_status(const QString& text, double value);
  // "Загружаем начало…" at done / total once bytes come, else "Ищем источники…".
  void progress(const PreloadStatus& s);
  // The chosen release did not answer; the next one is asked for.
  void show_switching();

  const QString& media_title() const { return media_title_; }
  const QString& subtitle() const { return subtitle_; }
  QString status() const;
  // The line under the status: peers, speed and the part loaded; empty for
  // an older service that does not tell them.
  QString details() const;
  // "Отмена", Escape and closing the dialog all cancel: once, then it goes.
  void reject() override;
  // Set by cancelling; read by the background tasks.
  std::shared_ptr<std::atomic<bool>> cancelled() const { return cancelled_; }
  // Runs when the viewer cancels.
  std::function<void()> on_cancel;
  // The bar's value (0 to 1), or -1 while the endless indicator shows.
  double shown_value() const;

 private:
  QString media_title_;
  QString subtitle_;
  QProgressBar* bar_;
  QProgressBar* spin_;
  QLabel* text_;
  QLabel* details_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace lanto::desktop

// The window's first page while the service is not answering yet: a
// spinner and "Подключаемся к lanto…" at once; after a few failed tries the
// reason and "Повторить". Meanwhile it keeps asking by itself, so a service
// that comes up later leads to the home page without a click.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

#include "base/error.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace lanto::desktop {

class ApiClient;

class ConnectPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTriesBeforeSaying = 3;  // quiet tries before the failure shows
  // reached: runs once, on the UI thread, when the service answers.
  ConnectPage(ApiClient& client, std::function<void()> reached, QWidget* parent = nullptr);

  bool failed() const { return failed_; }
  QPushButton* retry_button() const { return retry_; }
  QString text() const;

 private:
  void try_now();
  void answered(const Outcome& got);
  void show_waiting();

  ApiClient& client_;
  std::function<void()> reached_;
  QTimer again_;
  QProgressBar* spinner_;
  QLabel* text_;
  QLabel* why_;
  QPushButton* retry_;
  int tries_ = 0;
  bool asking_ = false;
  bool failed_ = false;
};

}  // namespace lanto::desktop

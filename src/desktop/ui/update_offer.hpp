// The update offer: a background check for a newer release, the banner that
// offers it, and the installation with its progress dialog and the restart.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/context.hpp"
#include "base/error.hpp"
#include "update/check.hpp"
#include "update/download.hpp"

namespace lanto::desktop {

class Shell;

// What the offer needs of the self-update, and its timing.
struct Updater {
  std::string current = "dev";  // the running program's version
  std::function<Result<update::Latest>(const Context&, const std::string& current)> latest;
  std::function<Outcome()> supported;
  std::function<Outcome(const Context&, const std::string& version, const update::Progress&)>
      install;
  std::function<Outcome()> restart;
  // After a successful restart: tells the service to quit (outcome ignored).
  std::function<void()> quit_service;
  std::string host;  // the download site, named when an update fails
  std::chrono::milliseconds first_check{5000};
  std::chrono::milliseconds recheck{std::chrono::hours(6)};
};

// The program's own self-update, checking against the shipped site; an
// updater that never offers anything when that site cannot be set up.
Updater shipped_updater(std::string current, std::function<void()> quit_service);

class UpdateOffer {
 public:
  UpdateOffer(Shell& shell, Updater updater);
  // Ends the check and any installation in progress, and waits for them.
  ~UpdateOffer();
  UpdateOffer(const UpdateOffer&) = delete;

  // Starts the background check (once).
  void check_updates();
  // Fills and shows the banner (UI thread).
  void offer_update(const std::string& latest);
  // Shows the progress dialog and installs (UI thread).
  void install_update(const std::string& latest);

  QDialog* progress_dialog() const { return dialog_; }
  // Whether the background check still runs (it ends after an offer).
  bool checking() const { return checking_; }

 private:
  void failed(const QString& title, const QString& text);

  QPointer<Shell> shell_;
  Updater up_;
  Context life_ = Context::background().with_cancel();  // ends the check and the download
  QPointer<QDialog> dialog_;
  QPointer<QLabel> dialog_label_;
  QPointer<QProgressBar> dialog_bar_;
  std::unique_ptr<QObject> alive_;  // gone with the offer: queued answers are dropped
  std::atomic<bool> checking_{false};
  std::jthread check_, install_;
};

}  // namespace lanto::desktop

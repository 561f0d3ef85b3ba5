// The window's frame and navigation: a sidebar of five sections, a top bar
// with the back button and the search field, the page stack in the middle,
// the busy line at the bottom. Every page move raises the generation
// counter, so answers for pages no longer shown are dropped.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "base/error.hpp"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace lanto::desktop {

class Shell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSections = 5;
  // section(i): what a tap on section i does when no page of it is cached.
  explicit Shell(std::function<void(int)> section, QWidget* parent = nullptr);

  void select_section(int index);
  void push(QWidget* page);
  void pop();
  void replace(QWidget* page);
  // The page becomes the whole stack and the current section's cached page.
  void set_root(QWidget* page);
  // The page becomes the whole stack, neither cached nor a new generation
  // (the TV page, fetched anew at every visit).
  void set_only(QWidget* page);

  // Non-empty text shows the running busy bar with it; empty hides it.
  void set_busy(const QString& text);
  // The error dialog: "Не получилось", the message for the error, "Понятно".
  void fail(const Error& e);
  // An information dialog with the dismiss button "Понятно".
  void inform(const QString& title, const QString& text);
  // Drops a section's cached page, so that the next visit builds it anew.
  void forget_section(int index) { sections_.erase(index); }

  int gen() const { return gen_; }
  int section() const { return section_; }
  size_t depth() const { return pages_.size(); }
  QWidget* top() const { return pages_.empty() ? nullptr : pages_.back().data(); }
  QLineEdit* query() const { return query_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* section_button(int i) const { return tabs_[static_cast<size_t>(i)]; }
  QLabel* busy_label() const { return busy_text_; }
  // The container above the search row that the update offer fills.
  QWidget* banner() const { return banner_; }
  QProgressBar* busy_bar() const { return busy_; }

  // Asked before the exit button quits: the default confirms with a dialog.
  std::function<bool()> confirm_exit;
  // Runs after a confirmed exit (the client's quit, then the application's).
  std::function<void()> on_exit;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QWidget* build_sidebar();
  void tap_section(int index);
  void show_top();

  std::function<void(int)> section_action_;
  std::vector<QPointer<QWidget>> pages_;
  std::array<QPushButton*, kSections> tabs_{};
  std::map<int, QPointer<QWidget>> sections_;
  QStackedWidget* body_ = nullptr;
  QPushButton* back_ = nullptr;
  QLineEdit* query_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QLabel* busy_text_ = nullptr;
  QWidget* banner_ = nullptr;
  int section_ = -1;
  int gen_ = 0;
};

}  // namespace lanto::desktop

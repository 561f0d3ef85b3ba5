// The window's frame and navigation: a sidebar of six sections, a top bar
// with the back button and the search field, the page stack in the middle,
// the busy line at the bottom. Every page move raises the generation
// counter, so answers for pages no longer shown are dropped.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace lanto::desktop {

// The sidebar's sections, in its order.
enum class Section { home, films, series, anime, tv, settings };

class Shell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSections = 6;
  // A page with this property set shows no section highlighted (search
  // results, which belong to none).
  static constexpr const char* kOutsideSections = "lanto_outside_sections";
  // section(s): what a tap on a section does when no page of it is cached.
  explicit Shell(std::function<void(Section)> section, QWidget* parent = nullptr);

  // The section shown highlighted; none while search results show.
  void select_section(std::optional<Section> s);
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
  // A dialog with `text` and a row of buttons, each closing it and then
  // running its action; the last is the dismiss button.
  using Choice = std::pair<QString, std::function<void()>>;
  QDialog* ask(const QString& title, const QString& text, const std::vector<Choice>& buttons);
  // A strip above the search row with `text` and "Понятно", which hides it.
  void show_notice(const QString& text);
  QWidget* notice() const { return notice_; }
  // The exit button's question and what a confirmed exit does, by whether
  // leaving stops the service too.
  void set_exit_stops_service(bool stops);
  // Drops a section's cached page, so that the next visit builds it anew.
  void forget_section(Section s) { sections_.erase(s); }

  int gen() const { return gen_; }
  std::optional<Section> section() const { return section_; }
  size_t depth() const { return pages_.size(); }
  QWidget* top() const { return pages_.empty() ? nullptr : pages_.back().data(); }
  QLineEdit* query() const { return query_; }
  QPushButton* back_button() const { return back_; }
  QPushButton* section_button(Section s) const { return tabs_.at(static_cast<size_t>(s)); }
  QLabel* busy_label() const { return busy_text_; }
  // The container above the search row that the update offer fills.
  QWidget* banner() const { return banner_; }
  QProgressBar* busy_bar() const { return busy_; }

  // Asked before the exit button quits: the default confirms with a dialog.
  std::function<bool()> confirm_exit;
  // Runs after a confirmed exit (the client's quit, then the application's).
  std::function<void()> on_exit;
  // A local file dropped on the window (a .torrent), by its path.
  std::function<void(const std::string& path)> on_drop;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // A narrow window shows the sidebar's icons alone (their names stay
  // spoken and in the tooltips).
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QWidget* build_sidebar();
  void tap_section(Section s);
  void show_top();
  void mark_section();

  std::function<void(Section)> section_action_;
  std::vector<QPointer<QWidget>> pages_;
  std::array<QPushButton*, kSections> tabs_{};
  QPushButton* exit_ = nullptr;
  bool compact_ = false;  // the sidebar shows icons alone
  std::map<Section, QPointer<QWidget>> sections_;
  // The control that had the focus on each covered page, given back when
  // the page shows again.
  std::map<QWidget*, QPointer<QWidget>> focus_of_;
  QStackedWidget* body_ = nullptr;
  QPushButton* back_ = nullptr;
  QLineEdit* query_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QLabel* busy_text_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* notice_ = nullptr;
  bool exit_stops_service_ = true;
  std::optional<Section> section_;
  int gen_ = 0;
};

}  // namespace lanto::desktop

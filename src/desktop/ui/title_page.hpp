// A title's page: its picture with the name, facts and description, the
// Watch button with the voice, quality and season selects, and for series
// the episodes of the chosen release. Answers that come after the viewer
// left the page are dropped (the page keeps the generation it was shown at).
#pragma once

#include <QPointer>

#include <QVariant>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/api/records.hpp"
#include "desktop/ui/widgets.hpp"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

#include "desktop/ui/page_context.hpp"

namespace lanto::desktop {

class PlayerDialog;

// The page's selects.
enum class ChoiceSelect { season, voice, quality };

class TitlePage : public PageScroll {
  Q_OBJECT

 public:
  TitlePage(const PageContext& pages, Title t);

  // Asks for the watch options, with a choice or the saved preferences.
  void load_options(const std::optional<Choice>& choice);
  // Watch.
  void play();

  QPushButton* watch_button() const { return watch_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* retry_button() const { return retry_; }
  QPushButton* releases_button() const { return releases_; }
  // Whether the page waits for the watch options (the spinner turns).
  bool waiting() const;
  QString status() const;
  // A select, when shown (two values at least).
  QComboBox* select(ChoiceSelect which) const { return selects_.at(static_cast<size_t>(which)); }
  const std::optional<Options>& options() const { return opts_; }
  const std::optional<Files>& files() const { return files_; }

 private:
  bool current() const;
  // The wait for the options: the spinner and "Отмена" while `on`; else
  // the status alone, with "Повторить" when `retry`.
  void set_waiting(bool on, const QString& text, bool retry = false);
  QHBoxLayout* build_status_row();
  void show_options();
  void apply(const Choice& c);
  void load_files();
  void show_episodes();
  void play_file(const File& f);
  void set_episodes(QWidget* content);
  // A select named `what`, its entries each a text shown and the value
  // read, showing the entry of `now`.
  QComboBox* add_select(ChoiceSelect which, const QString& what, const SelectEntries& entries,
                        const QVariant& now);

  PageContext pages_;
  Title t_;
  int gen_;
  QPushButton* watch_;
  QLabel* status_;
  QProgressBar* spinner_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* releases_ = nullptr;
  std::optional<Choice> asked_;  // the choice of the last options call
  int options_seq_ = 0;          // an answer of an older call is dropped
  QHBoxLayout* choices_;
  QVBoxLayout* episodes_;
  std::optional<Options> opts_;
  std::optional<Files> files_;
  std::array<QComboBox*, 3> selects_{};  // by ChoiceSelect; null when not shown
};

}  // namespace lanto::desktop

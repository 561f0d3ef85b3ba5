// A title's page: its picture with the name, facts and description, the
// Watch button with the voice, quality and season selects, and for series
// the episodes of the chosen release. Answers that come after the viewer
// left the page are dropped (the page keeps the generation it was shown at).
#pragma once

#include <QPointer>

#include <optional>

#include "desktop/api/records.hpp"
#include "desktop/ui/widgets.hpp"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lanto::desktop {

class App;
class PlayerDialog;

class TitlePage : public PageScroll {
  Q_OBJECT

 public:
  TitlePage(App& app, Title t);

  // Asks for the watch options, with a choice or the saved preferences.
  void load_options(const std::optional<Choice>& choice);
  // Watch.
  void play();

  QPushButton* watch_button() const { return watch_; }
  QString status() const;
  QComboBox* select(const QString& what) const;  // "Озвучка", "Качество", "Сезон"
  const std::optional<Options>& options() const { return opts_; }
  const std::optional<Files>& files() const { return files_; }

 private:
  bool current() const;
  void show_options();
  void apply(const Choice& c);
  void load_files();
  void show_episodes();
  void play_file(const File& f);
  void set_episodes(QWidget* content);
  QComboBox* add_select(const QString& what, const QStringList& entries, const QString& now);

  App& app_;
  Title t_;
  int gen_;
  QPushButton* watch_;
  QLabel* status_;
  QHBoxLayout* choices_;
  QVBoxLayout* episodes_;
  std::optional<Options> opts_;
  std::optional<Files> files_;
};

}  // namespace lanto::desktop

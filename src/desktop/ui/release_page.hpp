// The tracker search: every release found as a card, with quality,
// source, voice, season and sort selects; a tap opens the release, plays
// its one video or lists its videos on a file page.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "desktop/api/records.hpp"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace lanto::desktop {

class App;
class CellGrid;

class ReleaseList : public QWidget {
  Q_OBJECT

 public:
  // title: handed to the player with a release (only its name for a search).
  ReleaseList(App& app, Title title);
  void set(const std::vector<Release>& releases, const std::vector<std::string>& failed);
  QString heading_text() const;
  // The select that filters by `what` ("Качество", "Источник", "Озвучка",
  // "Сезон", "Порядок"), when shown.
  QComboBox* select(const QString& what) const;
  int cards() const;
  QString message() const;

 private:
  void render();
  void show_message(const QString& text);
  QComboBox* add_select(const QString& what, const std::vector<std::string>& choices);

  App& app_;
  Title title_;
  QLabel* heading_;
  QWidget* filters_;
  CellGrid* filter_grid_;
  QVBoxLayout* cards_;
  std::vector<Release> all_;
};

// Opens a release on the service and plays it (or lists its videos).
void open_release(App& app, const Release& r, const Title& title);

// A torrent's videos: its seasons of episodes and extras, or plain rows.
QWidget* raw_files_page(App& app, const std::string& hash, const std::string& name,
                        const std::vector<FileEntry>& videos, const Title& title);

}  // namespace lanto::desktop

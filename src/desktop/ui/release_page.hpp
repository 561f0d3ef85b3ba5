// The tracker search: every release found as a card, with quality,
// source, voice, season and sort selects; a tap opens the release, plays
// its one video or lists its videos on a file page.
#pragma once

#include <QWidget>

#include <QVariant>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "desktop/api/records.hpp"

class QComboBox;
class QLabel;
class QVBoxLayout;

#include "desktop/ui/page_context.hpp"

namespace lanto::desktop {

class CellGrid;

// The list's selects, in the order they are shown.
enum class ReleaseFilter { quality, source, voice, season, order };

class ReleaseList : public QWidget {
  Q_OBJECT

 public:
  // title: handed to the player with a release (only its name for a search).
  // name: the heading, followed by the count once the releases are in.
  ReleaseList(const PageContext& pages, Title title,
              const QString& name = QString::fromUtf8("Раздачи"));
  // In place of the list: the spinner and `text` (a search under way).
  void show_busy(const QString& text);
  void show_message(const QString& text);
  // The search for the list is still under way.
  bool searching() const { return searching_; }
  void set(const std::vector<Release>& releases, const std::vector<std::string>& failed);
  QString heading_text() const;
  // The select of a filter, when shown.
  QComboBox* select(ReleaseFilter which) const;
  int cards() const;
  QString message() const;

 private:
  void render();
  // A select named `what`, its entries each a text shown and the value read.
  QComboBox* add_select(ReleaseFilter which, const QString& what, const SelectEntries& entries);
  // The value of a filter's select; `none` when it is not shown.
  QVariant chosen(ReleaseFilter which, const QVariant& none) const;

  PageContext pages_;
  Title title_;
  QString name_;
  bool searching_ = false;
  QLabel* heading_;
  QWidget* filters_;
  CellGrid* filter_grid_;
  QVBoxLayout* cards_;
  std::vector<Release> all_;
  std::array<QComboBox*, 5> selects_{};  // by ReleaseFilter; null when not shown
};

// The trackers searched for `query`: their releases on a page of their own,
// shown at once with the search under way. `title`: the catalog title the
// releases are for (progress is kept for it), empty for a free search.
void search_trackers(const PageContext& pages, const QString& query, Title title = {});

// Opens a release on the service and plays it (or lists its videos).
void open_release(const PageContext& pages, const Release& r, const Title& title);

// A torrent's page: its name, the playlist link, and its videos as seasons
// of episodes (with sizes) and extras, or plain rows; "Здесь нет видео" and
// every file when it has none. Progress is kept under `title`.
QWidget* raw_files_page(const PageContext& pages, const InfoHash& hash, const std::string& name,
                        const std::vector<FileEntry>& files, const Title& title);
// "Скопировать ссылку на плейлист": the torrent's /m3u/ link for other players.
QWidget* playlist_row(const PageContext& pages, const InfoHash& hash);
// The service's `path` on the address other devices reach it on (this
// machine's own when it listens on loopback only).
std::string playlist_link(ApiClient& client, const std::string& path);

}  // namespace lanto::desktop

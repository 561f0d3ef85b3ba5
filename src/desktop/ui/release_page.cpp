/*
 * Turns the results of a tracker search into a filterable list of cards and takes a tapped release
 * through to playback. A search pushes its page at once with a busy row, then hands the answer to
 * the list, which keeps the full set and redraws its cards from it whenever a select changes.
 * Tapping a card asks the service to open the torrent while a dialog shows the wait; one video
 * goes straight to the player, several lead to a page of episodes, extras or plain rows. Service
 * calls go through in_background, whose work lambdas touch the client and copied values, while
 * widgets are left to the result callbacks.
 */
#include "desktop/ui/release_page.hpp"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/voice.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/text/open_texts.hpp"
#include "desktop/text/release_list.hpp"
#include "desktop/ui/episode_widgets.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/player_launch.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"
#include "media/episode.hpp"

namespace lanto::desktop {

namespace {

// Maps the text from quality_of to a badge colour. A quality outside the three named ones, or none
// at all, gets the muted colour.
QColor quality_color(const std::string& q) {
  // The palette's violets, brightest for the best quality.
  if (q == "4K") return colors::kPrimary;
  if (q == "1080p") return colors::kSelection;
  if (q == "720p") return colors::kButton.lighter(150);
  return colors::kMuted;
}

// The thresholds are inclusive: 10 seeders are good, 9 down to 3 are fair, 2 and fewer are poor.
QColor seeders_color(int n) {
  if (n >= 10) return colors::kGood;
  if (n >= 3) return colors::kFair;
  return colors::kPoor;
}

QLabel* colored(const QString& text, const QColor& c, int pixels, bool bold = false) {
  auto* l = new QLabel(text);
  l->setFont(font_of_size(pixels, bold));
  l->setStyleSheet(QString("color: %1;").arg(c.name()));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QLabel* elided(const std::string& text, int pixels, bool bold = false) {
  auto* l = new ElidedLabel(qs(text));
  l->setFont(font_of_size(pixels, bold));
  return l;
}

// Builds one card: quality badge, then facts, voices and the raw title, then size, seeders and
// tracker. The whole card is one tap target with a single spoken description.
Tappable* release_card(const PageContext& pages, const Release& r, const Title& title) {
  auto* card = new QWidget;
  card->setObjectName("release");
  card->setAttribute(Qt::WA_StyledBackground);
  // The #release selector limits the background to the card itself, so the labels inside do not
  // inherit it.
  card->setStyleSheet(QString("#release { background: %1; border-radius: 12px; }")
                          .arg(colors::kInputBackground.name()));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(14);

  // Kept as a plain string because it is used three times: for the badge text, the badge colour
  // and the spoken line, each with its own answer to an unknown quality.
  std::string q = quality_of(r);
  auto* badge = new QLabel(q.empty() ? QString::fromUtf8("—") : qs(q));
  badge->setFixedSize(72, 44);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFont(font_of_size(16, true));
  badge->setStyleSheet(
      QString("background: %1; color: white; border-radius: 8px;").arg(quality_color(q).name()));
  row->addWidget(badge, 0, Qt::AlignVCenter);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(kGap / 2);
  std::string facts = release_facts(r);
  if (!facts.empty()) middle->addWidget(elided(facts, 14, true));
  std::string voices;
  // The separator goes in front of each voice but the first, so two voices A and B read "A · B"
  // and a single one has no stray dot.
  for (const std::string& v : r.info.voice) voices += (voices.empty() ? "" : " · ") + v;
  if (!voices.empty()) middle->addWidget(elided(voices, 14));
  QLabel* name = elided(r.title, 12);
  name->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  middle->addWidget(name);
  // The stretch of 1 gives the spare width to the middle column; the badge and the right column
  // keep to what they need.
  row->addLayout(middle, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(kGap / 2);
  right->addWidget(colored(qs(size_text(r.size)), colors::kForeground, 14));
  right->addWidget(
      colored(QString::fromUtf8("▲ %1").arg(r.seeders), seeders_color(r.seeders), 14, true));
  right->addWidget(colored(qs(r.tracker), colors::kSecondLine, 11));
  row->addLayout(right);

  // The facts bring their own trailing comma, so a release without any leaves no doubled comma in
  // the spoken text. Unknown quality and voices are said in words, since the dash on the badge
  // would tell a listener nothing.
  QString spoken = QString::fromUtf8("%1, %2%3, %4, сидов %5, %6")
                       .arg(q.empty() ? QString::fromUtf8("качество неизвестно") : qs(q),
                            facts.empty() ? QString() : qs(facts) + ", ",
                            voices.empty() ? QString::fromUtf8("озвучка неизвестна") : qs(voices),
                            qs(size_text(r.size)))
                       .arg(r.seeders)
                       .arg(qs(r.tracker));
  // The release and title are captured by value: render() passes elements of a local vector that
  // is gone long before the card is tapped.
  auto* tap = new Tappable(card, spoken, [pages, r, title] { open_release(pages, r, title); });
  tap->setContentsMargins(0, 5, 0, 5);
  return tap;
}

}  // namespace

// Sets up three stacked parts: heading, filters and cards. The filters have a widget of their own,
// so replacing the cards with a message or a spinner leaves the selects in place.
ReleaseList::ReleaseList(const PageContext& pages, Title title, const QString& name)
    : pages_(pages), title_(std::move(title)), name_(name) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(kGap);
  heading_ = heading(name_, 22);
  box->addWidget(heading_);
  filters_ = new QWidget;
  filter_grid_ = new CellGrid(QSize(190, 38), filters_);
  box->addWidget(filters_);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(kGap);
  box->addLayout(cards_);
}

QString ReleaseList::heading_text() const {
  return heading_->text();
}

// Counts only tappable cards, so the busy row and a message label both give 0.
int ReleaseList::cards() const {
  int n = 0;
  for (int i = 0; i < cards_->count(); ++i)
    n += qobject_cast<Tappable*>(cards_->itemAt(i)->widget()) ? 1 : 0;
  return n;
}

// A message is shown exactly when the card area holds one item and it is a label. A busy row is a
// plain widget and a release is a Tappable, so both yield an empty string here.
QString ReleaseList::message() const {
  if (cards_->count() != 1) return {};
  auto* l = qobject_cast<QLabel*>(cards_->itemAt(0)->widget());
  return l ? l->text() : QString();
}

QComboBox* ReleaseList::select(ReleaseFilter which) const {
  return selects_.at(static_cast<size_t>(which));
}

// Creates a select on its first entry and records it under its filter, where chosen() will look
// for it.
QComboBox* ReleaseList::add_select(ReleaseFilter which, const QString& what,
                                   const SelectEntries& entries) {
  QComboBox* s = value_select(what, entries);
  // The index is set before the signal is connected, so building the selects does not trigger a
  // render() while set() is still halfway through.
  s->setCurrentIndex(0);
  s->setFixedWidth(180);
  connect(s, &QComboBox::currentIndexChanged, this, [this] { render(); });
  selects_.at(static_cast<size_t>(which)) = s;
  return s;
}

QVariant ReleaseList::chosen(ReleaseFilter which, const QVariant& none) const {
  QComboBox* s = select(which);
  return s ? s->currentData() : none;
}

// Replaces the whole list: ends the search state, rebuilds the selects from the values these
// releases have, and draws the cards once at the end.
void ReleaseList::set(const std::vector<Release>& releases,
                      const std::vector<std::string>& failed) {
  searching_ = false;
  all_ = releases;
  filter_grid_->clear();
  // The old selects have left the grid, so their pointers must go too; a filter that gets no new
  // select then reads as not shown.
  selects_.fill(nullptr);
  if (all_.empty()) {
    // With no releases there is nothing to filter either, so the list ends here with only a
    // message, worded with the trackers that failed.
    show_message(qs(empty_list_message(failed)));
    return;
  }
  heading_->setText(QString::fromUtf8("%1 · %2%3")
                        .arg(name_)
                        .arg(static_cast<qsizetype>(all_.size()))
                        .arg(qs(failure_note(failed))));
  std::vector<std::vector<std::string>> lists;
  lists.reserve(all_.size());
  for (const Release& r : all_) lists.push_back(r.info.voice);
  // The choices stay in a local that outlives the loop below, because each Filter entry only
  // refers to its options.
  FilterChoices c = filter_choices(all_, voice::ranked(lists));
  struct Filter {
    ReleaseFilter which;
    const char* what;
    const std::vector<FilterOption>& options;
  };
  for (const Filter& f : {Filter{ReleaseFilter::quality, "Качество", c.quality},
                          Filter{ReleaseFilter::source, "Источник", c.source},
                          Filter{ReleaseFilter::voice, "Озвучка", c.voice},
                          Filter{ReleaseFilter::season, "Сезон", c.season}}) {
    // The option count includes "any": two options mean one real value and the select is skipped,
    // three mean two values and it is shown.
    if (f.options.size() <= 2) continue;  // one value besides "any": nothing to choose
    SelectEntries entries;
    entries.reserve(f.options.size());
    for (const FilterOption& o : f.options) entries.emplace_back(qs(o.label), qs(o.value));
    filter_grid_->addWidget(add_select(f.which, QString::fromUtf8(f.what), entries));
  }
  SelectEntries orders;
  orders.reserve(c.order.size());
  for (const OrderOption& o : c.order) orders.emplace_back(qs(o.label), static_cast<int>(o.order));
  // The order select is added whatever the releases are. Its values are the enum's integers, which
  // render() casts back.
  filter_grid_->addWidget(add_select(ReleaseFilter::order, QString::fromUtf8("Порядок"), orders));
  render();
}

// Reads the selects and rebuilds the cards from the complete list, so loosening a filter brings
// back releases that an earlier choice hid.
void ReleaseList::render() {
  auto value = [this](ReleaseFilter which) {
    return chosen(which, QString()).toString().toStdString();
  };
  // A select that is not shown contributes its default: no value for the four filters, most
  // seeders for the order.
  Filters f{
      .quality = value(ReleaseFilter::quality),
      .source = value(ReleaseFilter::source),
      .voice = value(ReleaseFilter::voice),
      .season = value(ReleaseFilter::season),
      .order = static_cast<ReleaseOrder>(
          chosen(ReleaseFilter::order, static_cast<int>(ReleaseOrder::most_seeders)).toInt())};
  auto shown = filtered(all_, f);
  // The message takes the place of the cards but the selects stay, so the viewer can change the
  // filter that left nothing.
  if (shown.empty()) return show_message(QString::fromUtf8("С такими фильтрами раздач нет"));
  clear_layout(cards_);
  for (const Release& r : shown) cards_->addWidget(release_card(pages_, r, title_));
}

// Marks the search as running until set() or show_message() ends it; both clear this row when they
// fill the card area.
void ReleaseList::show_busy(const QString& text) {
  searching_ = true;
  clear_layout(cards_);
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(spinner(QSize(64, 6)));
  line->addWidget(new QLabel(text), 1);
  cards_->addWidget(row);
}

void ReleaseList::show_message(const QString& text) {
  searching_ = false;
  clear_layout(cards_);
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  cards_->addWidget(l);
}

void search_trackers(const PageContext& pages, const QString& query, Title title) {
  // A free search borrows the query as the title's name. The id stays empty, and open_release()
  // relies on that to tell it from a catalog title.
  if (title.name.empty()) title.name = query.toStdString();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap);
  auto* list =
      new ReleaseList(pages, title, QString::fromUtf8("Раздачи на трекерах: «%1»").arg(query));
  col->addWidget(list);
  col->addStretch(1);
  QScrollArea* page = page_scroll(content);
  content->layout()->setContentsMargins(20, 8, 20, 24);
  pages.shell.push(page);
  list->show_busy(QString::fromUtf8("Ищем «%1» на трекерах…").arg(query));
  // The query is copied into the work lambda, and the client is captured by reference to the
  // object itself, not to the local page context. The list is the guard object because the
  // callback uses its bare pointer.
  in_background<Result<Releases>>(
      list, [&client = pages.client, q = query.toStdString()] { return client.search(q); },
      [list](Result<Releases> found) {
        // Only a search that failed as a whole ends in an error message; trackers that failed
        // individually travel with the releases and are noted beside the count.
        if (!found) return list->show_message(qs(human(found.error())));
        list->set(found->releases, found->failed);
      });
}

// The dialog opens before the service is asked, so the tap is answered at once. The callback then
// decides between an error, a notice, the player and the file page.
void open_release(const PageContext& pages, const Release& r, const Title& title) {
  QPointer<PlayerDialog> d = new PlayerDialog(pages.pictures, title, {}, &pages.shell);
  d->open();
  d->set_status(QString::fromUtf8("Подключаемся…"), -1);
  // The cancel flag is held apart from the dialog, so the callback can still read it when the
  // dialog no longer exists.
  auto cancelled = d->cancelled();
  // Remembered at the tap and compared before a page is pushed, so that a late answer does not put
  // a page on top of a shell that has since moved on.
  int gen = pages.shell.gen();
  ApiClient& client = pages.client;
  in_background<Result<TorrentInfo>>(
      &pages.shell, [&client, source = r.source] { return client.open(source); },
      [pages, d, cancelled, gen, title](Result<TorrentInfo> got) {
        if (*cancelled) return;
        // The QPointer check covers a dialog already destroyed. Hiding takes effect at once, while
        // deletion waits for the event loop.
        auto close = [d] {
          if (!d) return;
          d->hide();
          d->deleteLater();
        };
        if (!got) {
          close();
          return pages.shell.fail(got.error());
        }
        // A release of a free search keeps its progress under the torrent.
        Title kept = title.id.empty() ? torrent_title(got->hash, got->name) : title;
        std::vector<FileEntry> videos = videos_of(got->files);
        if (videos.empty()) {
          close();
          return pages.shell.inform(
              QString::fromUtf8("Нет видео"),
              QString::fromUtf8("В этой раздаче нет видеофайлов — выберите другую."));
        }
        if (videos.size() == 1) {
          // Zero season and episode mark a lone file that was not grouped into episodes. The open
          // dialog is handed over, so it is not closed on this path.
          PlayTarget target{kept, got->hash, videos.front().id, 0, 0, ""};
          return start_watch(pages, d, target, {});
        }
        close();
        if (pages.shell.gen() == gen)
          pages.shell.push(raw_files_page(pages, got->hash, got->name, videos, kept));
      });
}

QWidget* raw_files_page(const PageContext& pages, const InfoHash& hash, const std::string& name,
                        const std::vector<FileEntry>& files, const Title& title) {
  // Makes a tap handler for one file. It copies all it needs, since the page's arguments are gone
  // by the time of a tap, and creates a new dialog on each one.
  auto play = [pages, hash, title](int file, int season, int episode, const std::string& subtitle) {
    return [pages, hash, title, file, season, episode, subtitle] {
      auto* d = new PlayerDialog(pages.pictures, title, qs(subtitle), &pages.shell);
      d->open();
      start_watch(pages, d, PlayTarget{title, hash, file, season, episode, ""}, {});
    };
  };
  // Filtered again here because the page accepts any file list; the unfiltered one is still needed
  // to show what a torrent without video holds.
  std::vector<FileEntry> videos = videos_of(files);
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap);
  QLabel* torrent = heading(qs(name), 22);
  torrent->setWordWrap(true);
  col->addWidget(torrent);
  if (videos.empty()) {
    // What the torrent holds, so the viewer sees why.
    col->addWidget(heading(QString::fromUtf8("Здесь нет видео"), 18));
    auto* why = new QLabel(QString::fromUtf8(
        "В этой раздаче нет видеофайлов, поэтому смотреть в ней нечего. Вот что в ней есть:"));
    why->setWordWrap(true);
    col->addWidget(why);
    for (const FileEntry& f : files) {
      auto* row = new QLabel(QString::fromUtf8("%1 · %2").arg(qs(f.path), qs(size_text(f.size))));
      row->setWordWrap(true);
      col->addWidget(row);
    }
    col->addStretch(1);
    return page_scroll(content);
  }
  col->addWidget(playlist_row(pages, hash));
  std::vector<engine::FileEntry> entries;
  entries.reserve(videos.size());
  // The ids are carried over unchanged, so an episode's file id after grouping is still the one
  // the play target needs.
  for (const FileEntry& v : videos) entries.push_back({v.id, v.path, v.size});
  if (auto grouped = media::group_episodes(entries)) {
    for (const media::SeasonGroup& g : grouped->seasons) {
      // A lone group with season 0 gets no heading. Among several groups the number is raised to
      // at least 1, so season 0 is headed "Сезон 1" while its tiles still pass 0 to the player.
      if (grouped->seasons.size() > 1 || g.season > 0)
        col->addWidget(heading(QString::fromUtf8("Сезон %1").arg(std::max(1, g.season)), 18));
      auto* grid = new CellGrid(QSize(150, 96));
      for (const media::Episode& e : g.episodes)
        grid->addWidget(
            episode_tile(e.number, size_text(e.file.size),
                         play(e.file.id, g.season, e.number, "Серия " + std::to_string(e.number))));
      col->addLayout(grid);
    }
    if (!grouped->extras.empty()) col->addWidget(heading(QString::fromUtf8("Дополнительно"), 18));
    for (const media::Episode& x : grouped->extras)
      col->addWidget(file_row(x.name, x.file.size, play(x.file.id, 0, 0, x.name)));
  } else {
    // When the files do not group into episodes, each video gets a row under its cleaned name, in
    // the order given.
    for (const FileEntry& v : videos) {
      std::string clean = media::clean_name(v.path);
      col->addWidget(file_row(clean, v.size, play(v.id, 0, 0, clean)));
    }
  }
  col->addStretch(1);
  return page_scroll(content);
}

QWidget* playlist_row(const PageContext& pages, const InfoHash& hash) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* copy = new QPushButton(theme_icon("contentCopy", colors::kForeground),
                               QString::fromUtf8("Скопировать ссылку на плейлист"));
  copy->setAccessibleName(copy->text());
  copy->setToolTip(QString::fromUtf8("Для VLC, Kodi или IPTV-плеера телевизора"));
  line->addWidget(copy);
  line->addStretch(1);
  ApiClient& client = pages.client;
  // The button is both the connection's context and the guard, so its handlers are tied to its
  // life. It is disabled until the link arrives, which keeps a second request from starting
  // meanwhile.
  QObject::connect(copy, &QPushButton::clicked, copy, [copy, &client, hash] {
    copy->setEnabled(false);
    in_background<std::string>(
        copy, [&client, hash] { return playlist_link(client, "/m3u/" + hash.hex()); },
        [copy](const std::string& link) {
          QApplication::clipboard()->setText(qs(link));
          copy->setEnabled(true);
          copy->setText(QString::fromUtf8("Ссылка скопирована"));
          // The spoken name includes the link itself, while the visible text only confirms the
          // copy.
          copy->setAccessibleName(QString::fromUtf8("Ссылка скопирована: %1").arg(qs(link)));
        });
  });
  return row;
}

std::string playlist_link(ApiClient& client, const std::string& path) {
  // Other devices reach the service on its home-network address.
  auto lan = client.lan();
  // The address is joined straight to the path, so a port must already be part of it. A failed
  // lookup, a loopback service or an empty address list falls through to the client's own base.
  if (lan && !lan->loopback && !lan->addrs.empty()) return "http://" + lan->addrs.front() + path;
  return client.base() + path;
}

}  // namespace lanto::desktop

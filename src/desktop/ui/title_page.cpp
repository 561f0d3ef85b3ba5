#include "desktop/ui/title_page.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/text/release_list.hpp"
#include "desktop/text/title_texts.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/cards.hpp"
#include "desktop/ui/episode_widgets.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/player_launch.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

constexpr int kPictureHeight = 440;

// The picture's veil: dark on the left where the text is, and at the bottom.
class Veil : public QWidget {
 public:
  Veil() { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor bg = colors::kBackground;
    QLinearGradient across(0, 0, width(), 0);
    bg.setAlpha(240);
    across.setColorAt(0, bg);
    bg.setAlpha(48);
    across.setColorAt(1, bg);
    p.fillRect(rect(), across);
    QLinearGradient down(0, height() - 160, 0, height());
    bg.setAlpha(0);
    down.setColorAt(0, bg);
    bg.setAlpha(255);
    down.setColorAt(1, bg);
    p.fillRect(QRect(0, height() - 160, width(), 160), down);
  }
};

QLabel* wrapped(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

}  // namespace

TitlePage::TitlePage(const PageContext& pages, Title t)
    : pages_(pages), t_(std::move(t)), gen_(pages.shell.gen() + 1) {
  auto* content = new QWidget;
  auto* page = new QVBoxLayout(content);
  page->setSpacing(0);

  // The picture area: the backdrop (else the poster), the veil, the text.
  auto* area = new QWidget;
  area->setMinimumHeight(kPictureHeight);
  auto* layers = new QStackedLayout(area);
  layers->setStackingMode(QStackedLayout::StackAll);
  bool backdrop = !t_.backdrop.empty();
  PosterBox* shown = poster_frame(pages_.pictures, backdrop ? t_.backdrop : t_.poster,
                                  backdrop ? "w1280" : "w500", QSize(1280, 720));
  shown->cover();  // the band's whole width, however wide the window
  layers->addWidget(shown);
  auto* veil = new Veil;
  layers->addWidget(veil);

  auto* text = new QWidget;
  auto* grid = new QHBoxLayout(text);
  grid->setContentsMargins(40, 40, 40, 16);
  auto* col = new QVBoxLayout;
  col->setSpacing(kGap + 2);
  col->addStretch(1);
  col->addWidget(heading(qs(display_name(t_)), 30));
  auto* facts = new QHBoxLayout;
  if (t_.rating > 0) facts->addWidget(rating_badge(t_.rating, nullptr));
  facts->addWidget(new QLabel(qs(facts_line(t_))));
  facts->addStretch(1);
  col->addLayout(facts);
  if (!t_.overview.empty()) col->addWidget(wrapped(qs(text::shorten(t_.overview, 330))));
  // Watch, the selects and the release list wrap where the page is narrow.
  auto* actions_box = new QWidget;
  auto* actions = new FlowRow(actions_box);
  watch_ =
      new QPushButton(theme_icon("mediaPlay", colors::kForeground), QString::fromUtf8("Смотреть"));
  watch_->setDefault(true);
  watch_->setEnabled(false);
  watch_->setMinimumHeight(36);
  watch_->setStyleSheet(
      QString("QPushButton { background: %1; padding: 6px 18px; font-weight: bold; }"
              "QPushButton:disabled { background: %2; }")
          .arg(colors::kPrimary.name(), colors::kButton.name()));
  connect(watch_, &QPushButton::clicked, this, [this] { play(); });
  actions->addWidget(watch_);
  auto* choices_box = new QWidget;
  choices_ = new QHBoxLayout(choices_box);
  choices_->setContentsMargins(0, 0, 0, 0);
  actions->addWidget(choices_box);
  releases_ =
      new QPushButton(theme_icon("search", colors::kForeground), QString::fromUtf8("Все раздачи"));
  releases_->setAccessibleName(releases_->text());
  releases_->setToolTip(QString::fromUtf8("Раздачи этого названия на трекерах"));
  connect(releases_, &QPushButton::clicked, this,
          [this] { search_trackers(pages_, qs(display_name(t_)), t_); });
  actions->addWidget(releases_);
  col->addWidget(actions_box);
  col->addLayout(build_status_row());
  grid->addLayout(col, 4);
  grid->addStretch(1);
  layers->addWidget(text);
  // StackAll keeps the current widget on top: the layers are ordered by hand.
  layers->setCurrentWidget(text);
  veil->raise();
  text->raise();
  page->addWidget(area);

  auto* below = new QWidget;
  episodes_ = new QVBoxLayout(below);
  episodes_->setContentsMargins(40, 0, 40, 32);
  page->addWidget(below);
  page->addStretch(1);
  setWidget(content);
  content->layout()->setContentsMargins(0, 0, 0, 0);
  watch_->setAccessibleName(watch_->text());
}

QHBoxLayout* TitlePage::build_status_row() {
  auto* row = new QHBoxLayout;
  spinner_ = spinner(QSize(64, 6));
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  status_ = new QLabel;
  status_->setStyleSheet(QString("color: %1;").arg(colors::kSecondLine.name()));
  status_->setWordWrap(true);
  row->addWidget(status_, 1);
  cancel_ = new QPushButton(theme_icon("cancel", colors::kForeground), QString::fromUtf8("Отмена"));
  cancel_->setAccessibleName(cancel_->text());
  connect(cancel_, &QPushButton::clicked, this, [this] {
    ++options_seq_;  // the answer, when it comes, is not wanted
    set_waiting(false, QString::fromUtf8("Поиск источников остановлен"), true);
  });
  row->addWidget(cancel_);
  retry_ = new QPushButton(theme_icon("viewRefresh", colors::kForeground),
                           QString::fromUtf8("Повторить"));
  retry_->setAccessibleName(retry_->text());
  connect(retry_, &QPushButton::clicked, this, [this] { load_options(asked_); });
  row->addWidget(retry_);
  set_waiting(true, QString::fromUtf8("Подбираем лучшее качество и озвучку…"));
  return row;
}

void TitlePage::set_waiting(bool on, const QString& text, bool retry) {
  spinner_->setVisible(on);
  cancel_->setVisible(on);
  retry_->setVisible(!on && retry);
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

bool TitlePage::waiting() const {
  return !spinner_->isHidden();
}

bool TitlePage::current() const {
  return pages_.shell.gen() == gen_;
}

QString TitlePage::status() const {
  return status_->text();
}

void TitlePage::load_options(const std::optional<Choice>& choice) {
  watch_->setEnabled(false);
  asked_ = choice;
  const int seq = ++options_seq_;
  if (!waiting()) set_waiting(true, QString::fromUtf8("Подбираем лучшее качество и озвучку…"));
  ApiClient& client = pages_.client;
  in_background<Result<Options>>(
      this, [&client, id = t_.id, choice] { return client.options(id, choice); },
      [this, seq](Result<Options> got) {
        if (!current() || seq != options_seq_) return;
        if (!got) return set_waiting(false, qs(human(got.error())), true);
        bool found = opts_.emplace(std::move(*got)).found;
        show_options();
        if (found && t_.kind != TitleKind::movie) load_files();
      });
}

QComboBox* TitlePage::add_select(ChoiceSelect which, const QString& what,
                                 const SelectEntries& entries, const QVariant& now) {
  QComboBox* s = value_select(what, entries);
  s->setPlaceholderText(what);
  s->setCurrentIndex(s->findData(now));
  s->setMinimumWidth(150);
  choices_->addWidget(s);
  selects_.at(static_cast<size_t>(which)) = s;
  return s;
}

void TitlePage::show_options() {
  clear_layout(choices_);
  selects_.fill(nullptr);
  if (!opts_) return;
  const Options& o = *opts_;
  if (!o.found) {
    watch_->setEnabled(false);
    if (o.failed.empty())
      return set_waiting(false,
                         QString::fromUtf8("Этого пока нет в хорошем качестве. Загляните позже."));
    // Which trackers failed, and a way on: again, or the raw release list.
    return set_waiting(false,
                       QString::fromUtf8("Источники сейчас недоступны%1 — повторите или "
                                         "откройте «Все раздачи»")
                           .arg(qs(failure_note(o.failed))),
                       true);
  }
  auto working = std::make_shared<Choice>(o.selected);
  if (t_.kind != TitleKind::movie && o.seasons.size() >= 2) {
    SelectEntries entries;
    entries.reserve(o.seasons.size());
    for (int n : o.seasons) entries.emplace_back(QString::fromUtf8("Сезон %1").arg(n), n);
    QComboBox* s =
        add_select(ChoiceSelect::season, QString::fromUtf8("Сезон"), entries, o.selected.season);
    connect(s, &QComboBox::currentIndexChanged, this, [this, s, working] {
      working->season = s->currentData().toInt();
      apply(*working);
    });
  }
  auto chooser = [&](ChoiceSelect which, const QString& what,
                     const std::vector<std::string>& offered, const std::string& selected,
                     const std::string& picked, std::string Choice::*field) {
    if (offered.size() < 2) return;
    SelectEntries entries;
    entries.reserve(offered.size());
    for (const std::string& v : offered) entries.emplace_back(qs(v), qs(v));
    QComboBox* s = add_select(which, what, entries, qs(selected.empty() ? picked : selected));
    connect(s, &QComboBox::currentIndexChanged, this, [this, s, working, field] {
      (*working).*field = s->currentData().toString().toStdString();
      apply(*working);
    });
  };
  chooser(ChoiceSelect::voice, QString::fromUtf8("Озвучка"), o.voices, o.selected.voice,
          o.picked.voice, &Choice::voice);
  chooser(ChoiceSelect::quality, QString::fromUtf8("Качество"), o.qualities, o.selected.quality,
          o.picked.quality, &Choice::quality);
  watch_->setEnabled(true);
  watch_->setText(qs(files_ ? watch_text(files_->plan) : watch_text(o)));
  watch_->setAccessibleName(watch_->text());
  set_waiting(false, {});
}

void TitlePage::apply(const Choice& c) {
  ApiClient& client = pages_.client;
  service_calls().start([&client, id = t_.id, c] {
    if (auto saved = client.set_prefs(id, c); !saved)
      log::warn("choice not saved", {{"title", id}, {"err", saved.error()}});
  });
  files_.reset();
  set_episodes(nullptr);
  set_waiting(true, QString::fromUtf8("Подбираем…"));
  load_options(c);
}

void TitlePage::set_episodes(QWidget* content) {
  clear_layout(episodes_);
  if (content) episodes_->addWidget(content);
}

void TitlePage::load_files() {
  if (!opts_) return;
  auto* loading = new QWidget;
  auto* col = new QVBoxLayout(loading);
  col->addWidget(heading(QString::fromUtf8("Серии"), 20));
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setAccessibleName(QString::fromUtf8("Серии загружаются"));
  col->addWidget(bar);
  set_episodes(loading);
  ApiClient& client = pages_.client;
  in_background<Result<Files>>(
      this, [&client, id = t_.id, c = opts_->selected] { return client.files(id, c); },
      [this](Result<Files> got) {
        if (!current()) return;
        if (!got) {
          log::warn("episodes not loaded", {{"err", got.error()}});
          auto* failed = new QWidget;
          auto* col = new QVBoxLayout(failed);
          col->addWidget(wrapped(
              QString::fromUtf8("Серии не загрузились. Попробуйте другую озвучку или качество.")));
          auto* again = new QPushButton(theme_icon("viewRefresh", colors::kForeground),
                                        QString::fromUtf8("Повторить"));
          again->setAccessibleName(again->text());
          connect(again, &QPushButton::clicked, this, [this] { load_files(); });
          col->addWidget(again, 0, Qt::AlignLeft);
          set_episodes(failed);
          return;
        }
        const Files& files = files_.emplace(std::move(*got));
        watch_->setText(qs(watch_text(files.plan)));
        watch_->setAccessibleName(watch_->text());
        if (opts_) {
          Options& o = *opts_;
          Choice opened{files.choice.voice, files.choice.quality, o.picked.season};
          if (opened != o.picked) {
            o.picked = opened;
            show_options();
          }
        }
        show_episodes();
      });
}

void TitlePage::show_episodes() {
  if (!files_) return;
  const Files& files = *files_;
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  int season = files.choice.season;
  col->addWidget(heading(
      season > 0 ? QString::fromUtf8("Сезон %1").arg(season) : QString::fromUtf8("Серии"), 20));
  auto* grid = new CellGrid(QSize(150, 96));
  for (const File& e : files.episodes)
    grid->addWidget(episode_tile(e.episode, episode_mark(files, e), [this, e] { play_file(e); }));
  col->addLayout(grid);
  if (!files.extras.empty()) {
    col->addWidget(heading(QString::fromUtf8("Дополнительно"), 18));
    for (const File& f : files.extras)
      col->addWidget(file_row(f.label, f.size, [this, f] { play_file(f); }));
  }
  set_episodes(box);
}

void TitlePage::play_file(const File& f) {
  if (!files_) return;
  const Files& files = *files_;
  auto* d = new PlayerDialog(pages_.pictures, t_, qs(play_subtitle(f)), &pages_.shell);
  d->open();
  PlayTarget target = watch_target(t_, files, f);
  QPointer<TitlePage> self(this);
  start_watch(pages_, d, target, [self] {
    if (self) self->load_options(std::nullopt);
  });
}

void TitlePage::play() {
  if (t_.kind != TitleKind::movie && files_) {
    if (auto e = episode_to_play(*files_)) play_file(*e);
    return;
  }
  if (!opts_) return;
  QPointer<PlayerDialog> d = new PlayerDialog(pages_.pictures, t_, {}, &pages_.shell);
  d->open();
  d->set_status(QString::fromUtf8("Подключаемся…"), -1);
  auto cancelled = d->cancelled();
  ApiClient& client = pages_.client;
  in_background<Result<Files>>(
      this, [&client, id = t_.id, c = opts_->selected] { return client.files(id, c); },
      [this, d, cancelled](Result<Files> got) {
        if (*cancelled) return;
        if (!got) {
          if (d) d->deleteLater();
          return pages_.shell.fail(got.error());
        }
        const Files& files = files_.emplace(std::move(*got));
        watch_->setText(qs(watch_text(files.plan)));
        watch_->setAccessibleName(watch_->text());
        if (!files.movie) {
          if (d) d->deleteLater();
          show_episodes();
          return play();
        }
        PlayTarget target = watch_target(t_, files, *files.movie);
        QPointer<TitlePage> self(this);
        start_watch(pages_, d, target, [self] {
          if (self) self->load_options(std::nullopt);
        });
      });
}

}  // namespace lanto::desktop

/*
 * Shows the service's settings as a form, sends the edited values back, and brings the service
 * through a restart when the new values need one. The fields are filled from one settings record
 * and read back into one JSON change, which both saving and the proxy check use. A save reports
 * its answer, updates the player order at once and, if needed, offers a restart; the restart then
 * polls until the new settings are in force. Once they are, the page loads the settings again and
 * refills its fields.
 */
#include "desktop/ui/settings_page.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include "base/log.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/text/settings_texts.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/shell.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

namespace {

using namespace std::chrono_literals;

QLabel* note(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // under its field, whatever the row's height

  l->setStyleSheet(QString("color: %1;").arg(colors::kMuted.name()));
  return l;
}

// The spoken name is set on the edit itself, because a field wrapped by with_note() is not the
// widget the form pairs with its label.
QLineEdit* field(const QString& spoken, const QString& placeholder = {}) {
  auto* e = new QLineEdit;
  e->setAccessibleName(spoken);
  e->setPlaceholderText(placeholder);
  e->setMinimumWidth(200);
  return e;
}

// A field with its note under it, as one cell of the form (a wrapped label
// alone in a form row takes the height of its narrowest wrap).
QWidget* with_note(QWidget* field, QLabel* under) {
  auto* cell = new QWidget;
  cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(cell);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(kGap / 2);
  col->addWidget(field);
  col->addWidget(under);
  return cell;
}

// The status lines are read aloud by their text.
void set_said(QLabel* l, const QString& text) {
  // Callers pass a label held by a QPointer, which may be gone when an answer comes; the text is
  // then dropped.
  if (!l) return;
  l->setText(text);
  l->setAccessibleName(text);
  // An empty text hides the label, which is how a status line is cleared.
  l->setVisible(!text.isEmpty());
}

// Replaces the port at the end of a base URL: one ending in ":8090" becomes ":9000" for port 9000.
std::string with_port(const std::string& base, int port) {
  size_t colon = base.rfind(':');
  if (colon == std::string::npos || colon < base.find("://") + 3) return base;
  return base.substr(0, colon + 1) + std::to_string(port);
}

// Restarts the service and waits until a service with the saved settings
// answers, on the new port when it moved.
void restart_now(const PageContext& pages, const QPointer<QLabel>& status, int port,
                 const std::function<void()>& done) {
  set_said(status, QString::fromUtf8("Перезапускаем lanto…"));
  ApiClient& client = pages.client;
  Context ctx = pages.watches.context();
  // The label guards the callback while it exists; without one the application does, so a restart
  // with no status line still has its outcome handled.
  QObject* guard = status ? static_cast<QObject*>(status) : QCoreApplication::instance();
  in_background<Outcome>(
      guard,
      [&client, ctx, port]() -> Outcome {
        // A refused restart ends here, before the client's base is touched.
        if (auto r = client.restart(); !r) return r;
        // Kept so that the client can return to the old port if the new one never answers.
        std::string before = client.base();
        // The base must move before the polling starts, or the pings would go to the port the
        // service is leaving. A port of 0 means it stays where it is.
        if (port > 0) client.set_base(with_port(before, port));
        // 60 rounds of 500 ms make 30 s of waiting, not counting the time the requests themselves
        // take.
        for (int i = 0; i < 60; ++i) {
          // Sleeping through the context lets a closing window end the wait early. It comes first
          // in the round, so the service has a moment to go down before the first ping.
          if (!ctx.sleep_for(500ms)) return fail("the window closed", Kind::canceled);
          // Failed pings are expected while the service is down, so they only lead to the next
          // round.
          if (!client.ping()) continue;
          auto s = client.settings();
          // An answer alone is not enough: the old process may still be replying. Only a service
          // that no longer needs a restart is running with the saved settings.
          if (s && !s->restart_needed) return {};
        }
        // The service went on with its old settings, on its old port.
        client.set_base(before);
        return fail("lanto did not come back with the new settings in 30 s");
      },
      [status, done](Outcome r) {
        // Every failure gets the same words on the page; the exact error goes to the log only.
        if (!r) {
          log::warn("restart", {{"err", r.error()}});
          set_said(status, QString::fromUtf8("lanto не перезапустился с новыми настройками: "
                                             "работают прежние. Проверьте, что порт свободен."));
          return;
        }
        set_said(status, QString::fromUtf8("lanto перезапущен, новые настройки действуют."));
        if (done) done();
      });
}

}  // namespace

// The two callbacks differ in timing. saved_or_refused runs as soon as the save is answered,
// either way; done runs only once the settings are in force, which is at once or after a
// successful restart. If the viewer picks "Позже", done is not called.
void save_and_restart(const PageContext& pages, const nlohmann::json& change,
                      const QPointer<QLabel>& status, const std::function<void()>& done,
                      const std::function<void()>& saved_or_refused) {
  set_said(status, QString::fromUtf8("Сохраняем…"));
  ApiClient& client = pages.client;
  Shell* shell = &pages.shell;
  QObject* guard = status ? static_cast<QObject*>(status) : QCoreApplication::instance();
  in_background<Result<Settings>>(
      guard, [&client, change] { return client.save_settings(change); },
      [pages, status, shell, done, saved_or_refused](Result<Settings> saved) {
        // Called ahead of every branch, so a caller that disabled its button gets it back after a
        // refusal too.
        if (saved_or_refused) saved_or_refused();
        if (!saved) {
          log::info("settings refused", {{"err", saved.error()}});
          set_said(status, qs(settings_error(saved.error())));
          return;
        }
        // The choice of player needs no restart of the service: the window's own candidate list is
        // reordered here, and this happens even when the restart is put off.
        pages.watches.player_candidates =
            player_order(saved->player, pages.watches.player_candidates);
        if (!saved->restart_needed) {
          set_said(status, QString::fromUtf8("Сохранено."));
          if (done) done();
          return;
        }
        set_said(status, QString::fromUtf8("Сохранено. Порт, доступ для телевизора и память для "
                                           "видео изменятся после перезапуска lanto."));
        // A port is passed on only when it changes: saved 9000 with 8090 running gives 9000, while
        // equal ports give 0 and the client keeps its base.
        int port = saved->port != saved->running_port ? saved->port : 0;
        // The restart waits for consent because it cuts off a video that is playing.
        shell->ask(QString::fromUtf8("Перезапустить lanto?"),
                   QString::fromUtf8("Новые настройки начнут действовать после перезапуска. "
                                     "Видео, которое сейчас идёт, прервётся."),
                   {{QString::fromUtf8("Перезапустить"),
                     [pages, status, port, done] { restart_now(pages, status, port, done); }},
                    {QString::fromUtf8("Позже"), {}}});
      });
}

// The rows are built before the buttons are connected and the values shown, since the add
// functions create the widgets that both steps use.
SettingsPage::SettingsPage(PageContext pages, Settings s)
    : pages_(std::move(pages)), saved_(std::move(s)) {
  auto* content = new QWidget;
  content->setMaximumWidth(900);  // fields of a readable length on a wide window
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap * 2);
  col->addWidget(heading(QString::fromUtf8("Настройки"), 26));

  auto* form = new QFormLayout;
  form->setHorizontalSpacing(kGap * 2);
  form->setVerticalSpacing(kGap);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);  // a narrow window puts labels above
  add_local_rows(form);
  add_network_rows(form);
  col->addLayout(form);

  save_ = new QPushButton(QString::fromUtf8("Сохранить"));
  save_->setAccessibleName(save_->text());
  save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  status_ = new QLabel;
  status_->setWordWrap(true);
  status_->setObjectName("settings_status");
  auto* save_row = new QHBoxLayout;
  save_row->addWidget(save_);
  save_row->addWidget(status_, 1);
  // The label already stretches, but it is hidden while empty; this keeps the button at the left
  // then.
  save_row->addStretch(1);
  col->addLayout(save_row);
  col->addWidget(note(QString::fromUtf8("Настройки хранятся в файле %1.").arg(qs(saved_.file))));
  col->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page_scroll(content));
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(check_, &QPushButton::clicked, this, [this] { check(); });
  // Both status lines start hidden and take no room until there is something to say.
  set_said(status_, {});
  set_said(check_result_, {});
  show_settings(saved_);
}

void SettingsPage::add_local_rows(QFormLayout* form) {
  auto row = [form](const char* label, QWidget* w) { form->addRow(QString::fromUtf8(label), w); };
  form->addRow(heading(QString::fromUtf8("Телевизор"), 18));
  tv_ = new QCheckBox(QString::fromUtf8("Разрешить телевизору подключаться"));
  tv_->setAccessibleName(tv_->text());
  form->addRow(tv_);
  port_ = field(QString::fromUtf8("Порт"));
  row("Порт", port_);

  form->addRow(heading(QString::fromUtf8("Видео и раздача"), 18));
  cache_ = field(QString::fromUtf8("Память для видео, МБ"));
  // Left blank here because its limits come with the settings; show_settings() writes the text.
  cache_hint_ = note({});
  row("Память для видео, МБ", with_note(cache_, cache_hint_));
  upload_ = field(QString::fromUtf8("Отдача, КБ/с"), QString::fromUtf8("0 — не отдавать"));
  row("Отдача, КБ/с", upload_);
  // The second item of each pair is the value stored in the settings. show_settings() looks it up
  // and change() sends it, so the two must stay in step with this list.
  player_ = value_select(QString::fromUtf8("Плеер"),
                         {{QString::fromUtf8("Автоматически: mpv, иначе VLC"), "auto"},
                          {"mpv", "mpv"},
                          {"VLC", "vlc"}});
  row("Плеер", player_);
}

void SettingsPage::add_network_rows(QFormLayout* form) {
  auto row = [form](const char* label, QWidget* w) { form->addRow(QString::fromUtf8(label), w); };
  form->addRow(heading(QString::fromUtf8("Если трекеры заблокированы"), 18));
  proxy_ = field(QString::fromUtf8("Прокси"), QString::fromUtf8("socks5://сервер:1080 или пусто"));
  row("Прокси", proxy_);
  password_ = field(QString::fromUtf8("Пароль прокси"));
  // What is typed is masked; a password already stored is never put in the field at all.
  password_->setEchoMode(QLineEdit::Password);
  row("Пароль прокси", password_);
  peer_proxy_ = new QCheckBox(QString::fromUtf8("Торренты тоже через прокси"));
  peer_proxy_->setAccessibleName(peer_proxy_->text());
  // The empty label puts the checkbox in the field column, in line with the edits above it.
  form->addRow(
      QString(),
      with_note(peer_proxy_, note(QString::fromUtf8("Только для прокси socks5. Другие участники "
                                                    "раздачи не смогут подключаться к вам, поэтому "
                                                    "видео может начинаться медленнее."))));
  rutor_ = field(QString::fromUtf8("Адрес RuTor"));
  row("Адрес RuTor", rutor_);
  nnm_ = field(QString::fromUtf8("Адрес NNM-Club"));
  row("Адрес NNM-Club", nnm_);
  check_ = new QPushButton(QString::fromUtf8("Проверить"));
  check_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  check_->setAccessibleName(QString::fromUtf8("Проверить прокси и зеркала"));
  check_result_ = note({});
  check_result_->setObjectName("check_result");
  auto* check_row = new QHBoxLayout;
  check_row->addWidget(check_);
  check_row->addWidget(check_result_, 1);
  check_row->addStretch(1);  // the button keeps its place while nothing is said
  form->addRow(QString(), check_row);
}

// Fills every field from one record, replacing whatever was typed. It serves both the first
// display and the reload after a save.
void SettingsPage::show_settings(const Settings& s) {
  saved_ = s;
  tv_->setChecked(s.tv_allowed);
  port_->setText(QString::number(s.port));
  cache_->setText(QString::number(s.cache_mb));
  cache_hint_->setText(QString::fromUtf8("В компьютере %1 памяти; можно от %2 до %3 МБ.")
                           .arg(qs(ram_text(s.ram_mb)))
                           .arg(s.cache_mb_min)
                           .arg(s.cache_mb_max));
  upload_->setText(QString::number(s.upload_kib));
  // findData gives -1 for a value not in the list; the max turns that into 0, the automatic entry,
  // so the select is not left blank.
  player_->setCurrentIndex(std::max(0, player_->findData(qs(s.player))));
  proxy_->setText(qs(s.proxy));
  // The service only says whether a password is stored, not what it is. The field is emptied and
  // the placeholder carries that fact.
  password_->clear();
  password_->setPlaceholderText(s.proxy_password_set
                                    ? QString::fromUtf8("сохранён; пусто — не менять")
                                    : QString::fromUtf8("если прокси его просит"));
  peer_proxy_->setChecked(s.peer_proxy);
  rutor_->setText(qs(s.rutor_url));
  nnm_->setText(qs(s.nnm_url));
}

// Reads the form into the JSON that the service takes. The first number that does not parse stops
// it: the result is empty and `why` names the field, in the order port, memory, upload.
std::optional<nlohmann::json> SettingsPage::change(QString& why) const {
  nlohmann::json j;
  struct Number {
    QLineEdit* edit;
    const char* key;
    const char* name;
  };
  for (const Number& n :
       {Number{port_, "port", "Порт"}, Number{cache_, "cache_mb", "Память для видео"},
        Number{upload_, "upload_kib", "Отдача"}}) {
    bool ok = false;
    // Surrounding spaces are dropped, so " 512 " reads as 512, while an empty field or "12a"
    // fails. Only the form of the number is checked here, not its range.
    qlonglong v = n.edit->text().trimmed().toLongLong(&ok);
    if (!ok) {
      why = QString::fromUtf8("%1: введите число").arg(QString::fromUtf8(n.name));
      return std::nullopt;
    }
    j[n.key] = v;
  }
  j["tv_allowed"] = tv_->isChecked();
  j["player"] = player_->currentData().toString().toStdString();
  j["proxy"] = proxy_->text().trimmed().toStdString();
  // An empty field leaves the key out, so the change says nothing about the password, as the
  // placeholder promises. Unlike the other texts it is not trimmed, since spaces can belong to a
  // password.
  if (!password_->text().isEmpty()) j["proxy_password"] = password_->text().toStdString();
  j["peer_proxy"] = peer_proxy_->isChecked();
  j["rutor_url"] = rutor_->text().trimmed().toStdString();
  j["nnm_url"] = nnm_->text().trimmed().toStdString();
  return j;
}

void SettingsPage::save() {
  QString why;
  auto j = change(why);
  // A form that cannot be read is reported without contacting the service, and the button stays
  // enabled.
  if (!j) return set_said(status_, why);
  save_->setEnabled(false);  // one save at a time
  // The callbacks can run after the viewer has left the page, so they hold a QPointer and check it
  // instead of capturing `this`.
  QPointer<SettingsPage> page(this);
  // The button comes back when the save is answered, not when a restart ends. The fields are
  // reloaded only once the new settings are in force.
  save_and_restart(
      pages_, *j, status_,
      [page] {
        if (page) page->refresh();
      },
      [page] {
        if (page) page->save_->setEnabled(true);
      });
}

void SettingsPage::refresh() {
  ApiClient& client = pages_.client;
  in_background<Result<Settings>>(
      this, [&client] { return client.settings(); },
      [this](Result<Settings> s) {
        // A failed reload is silent: the fields keep what they show, and the status line keeps the
        // result of the save.
        if (s) show_settings(*s);
      });
}

// Tests the values now in the fields, saved or not, so a proxy can be tried before it is stored.
void SettingsPage::check() {
  QString why;
  auto j = change(why);
  if (!j) return set_said(check_result_, why);
  set_said(check_result_, QString::fromUtf8("Проверяем…"));
  check_->setEnabled(false);
  ApiClient& client = pages_.client;
  // The change is copied into the work lambda, because the local optional ends with this function
  // while the check is still running.
  in_background<Result<std::vector<TrackerCheck>>>(
      this, [&client, j = *j] { return client.check_settings(j); },
      [this](Result<std::vector<TrackerCheck>> got) {
        // Enabled again before the result is examined, so an error leaves the button usable for
        // another try.
        check_->setEnabled(true);
        if (!got) return set_said(check_result_, qs(settings_error(got.error())));
        QStringList lines;
        for (const std::string& l : check_lines(*got)) lines << qs(l);
        set_said(check_result_, lines.join("\n"));
      });
}

}  // namespace lanto::desktop

#include "desktop/ui/tv_page.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/own_torrents.hpp"
#include "desktop/player/players.hpp"
#include "desktop/text/messages.hpp"
#include "desktop/ui/app.hpp"
#include "desktop/ui/icons.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

QLabel* wrapped(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QString("color: %1;").arg(colors::kButton.name()));
  return line;
}

QWidget* step(int number, QWidget* body) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kGap * 2);
  auto* n = new QLabel(QString::number(number));
  n->setFont(font_of_size(22, true));
  n->setStyleSheet(QString("color: %1;").arg(colors::kPrimary.name()));
  line->addWidget(n, 0, Qt::AlignTop);
  line->addWidget(body, 1);
  return row;
}

QWidget* step(int number, const QString& text) {
  return step(number, wrapped(text));
}

// The text large, and "Копировать", which puts exactly the text on the
// clipboard and then reads "Скопировано".
QWidget* address_row(const QString& text, int pixels) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  QLabel* shown = heading(text, pixels);
  shown->setWordWrap(false);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(shown);
  auto* copy = new QPushButton(theme_icon("contentCopy", colors::kForeground),
                               QString::fromUtf8("Копировать"));
  copy->setAccessibleName(QString::fromUtf8("Копировать: %1").arg(text));
  QObject::connect(copy, &QPushButton::clicked, copy, [copy, text] {
    QApplication::clipboard()->setText(text);
    copy->setText(QString::fromUtf8("Скопировано"));
    copy->setAccessibleName(QString::fromUtf8("Скопировано: %1").arg(text));
  });
  line->addWidget(copy);
  line->addStretch(1);
  return row;
}

// lanto listens on this computer only: the button opens it to the home
// network (with a restart the viewer agrees to), and the page then shows
// the address.
QWidget* allow_step(std::function<void(QLabel*)> allow_tv) {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kGap);
  rows->addWidget(wrapped(QString::fromUtf8(
      "Сейчас lanto закрыт для других устройств. Разрешите телевизору подключаться — lanto "
      "перезапустится, и здесь появится адрес.")));
  auto* allow = new QPushButton(QString::fromUtf8("Разрешить телевизору подключаться"));
  allow->setAccessibleName(allow->text());
  auto* status = wrapped({});
  status->setObjectName("allow_status");
  status->hide();
  auto* line = new QHBoxLayout;
  line->addWidget(allow);
  line->addStretch(1);
  rows->addLayout(line);
  rows->addWidget(status);
  if (!allow_tv) allow->setEnabled(false);
  QObject::connect(allow, &QPushButton::clicked, allow,
                   [allow_tv = std::move(allow_tv), status, allow] {
                     allow->setEnabled(false);  // one save and restart at a time
                     allow_tv(status);
                   });
  return body;
}

}  // namespace

std::string tv_port(const Lan& lan) {
  if (!lan.port.empty()) return lan.port;
  if (lan.addrs.empty()) return "9200";
  const std::string& first = lan.addrs.front();
  size_t colon = first.rfind(':');
  if (colon == std::string::npos || colon + 1 == first.size() || first.back() == ']') return "9200";
  return first.substr(colon + 1);
}

std::optional<PlaylistOffer> playlist_offer(const std::vector<ContinueItem>& items) {
  if (items.empty()) return std::nullopt;
  const Title& t = items.front().title;
  if (auto own = torrent_of_title(t.id)) return PlaylistOffer{t.name, "/m3u/" + own->hex()};
  return PlaylistOffer{display_name(t), "/m3u/title/" + t.id};
}

namespace {

// VLC on a phone, Kodi or the TV's IPTV player: the playlist's link.
QWidget* players_section(const Lan& lan, const std::optional<PlaylistOffer>& playlist) {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kGap);
  rows->addWidget(heading(QString::fromUtf8("Другие плееры"), 18));
  rows->addWidget(wrapped(QString::fromUtf8(
      "VLC на телефоне, Kodi или IPTV-плеер телевизора играют раздачу по ссылке на плейлист — "
      "серии в нём идут по порядку. Ссылка любой раздачи — на её странице, кнопка «Скопировать "
      "ссылку на плейлист».")));
  if (!playlist || lan.loopback || lan.addrs.empty()) return body;
  QString link = QString::fromStdString("http://" + lan.addrs.front() + playlist->path);
  rows->addWidget(wrapped(QString::fromUtf8("Последнее, что вы смотрели, — «%1»:")
                              .arg(QString::fromStdString(playlist->name))));
  auto* line = new QHBoxLayout;
  QLabel* shown = wrapped(link);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* copy = new QPushButton(theme_icon("contentCopy", colors::kForeground),
                               QString::fromUtf8("Скопировать ссылку на плейлист"));
  copy->setAccessibleName(copy->text());
  QObject::connect(copy, &QPushButton::clicked, copy, [copy, link] {
    QApplication::clipboard()->setText(link);
    copy->setText(QString::fromUtf8("Ссылка скопирована"));
    copy->setAccessibleName(QString::fromUtf8("Ссылка скопирована: %1").arg(link));
  });
  line->addWidget(copy);
  line->addWidget(shown, 1);
  rows->addLayout(line);
  return body;
}

}  // namespace

QWidget* tv_page(const Lan& lan, const std::string& search_path,
                 std::function<void(QLabel*)> allow_tv,
                 const std::optional<PlaylistOffer>& playlist) {
  QString port = QString::fromStdString(tv_port(lan));
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setSpacing(kGap * 2);
  col->addWidget(heading(QString::fromUtf8("Смотреть на телевизоре"), 26));
  col->addWidget(wrapped(QString::fromUtf8(
      "Телевизор показывает то же, что и это окно: главную, поиск, сериалы с выбором озвучки. "
      "Видео идёт с этого компьютера, поэтому lanto должен быть запущен, а компьютер и телевизор — "
      "в одной сети.")));
  col->addWidget(separator());
  col->addWidget(step(1, QString::fromUtf8("Установите на телевизор приложение Media Station X — "
                                           "оно есть в магазине приложений Samsung, LG и Android "
                                           "TV.")));
  col->addWidget(step(
      2,
      QString::fromUtf8("Откройте его и зайдите в Settings, затем Start Parameter, затем Setup.")));
  if (lan.loopback) {
    col->addWidget(step(3, allow_step(std::move(allow_tv))));
  } else if (!lan.addrs.empty()) {
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kGap);
    rows->addWidget(wrapped(QString::fromUtf8("Введите этот адрес и подтвердите:")));
    rows->addWidget(address_row(QString::fromStdString(lan.addrs.front()), 30));
    if (lan.addrs.size() > 1) {
      rows->addWidget(wrapped(
          QString::fromUtf8("Если не подключится, попробуйте другой адрес этого компьютера:")));
      for (size_t i = 1; i < lan.addrs.size(); ++i)
        rows->addWidget(address_row(QString::fromStdString(lan.addrs[i]), 18));
    }
    col->addWidget(step(3, body));
  } else {
    col->addWidget(step(
        3, QString::fromUtf8("Компьютер не подключён к домашней сети: подключитесь к роутеру по "
                             "Wi-Fi или кабелем и откройте эту страницу снова.")));
  }
  col->addWidget(step(4, QString::fromUtf8("На телевизоре откроется lanto. Адрес запоминается — в "
                                           "следующий раз просто запустите Media Station X.")));
  col->addWidget(separator());
  col->addWidget(players_section(lan, playlist));
  col->addWidget(separator());
  col->addWidget(heading(QString::fromUtf8("Если телевизор не подключается"), 18));
  col->addWidget(wrapped(QString::fromUtf8(
      "Проверьте, что телевизор и компьютер подключены к одному роутеру (и не к гостевой сети).")));
  if (!find_on_path("ufw", search_path).empty()) {
    col->addWidget(
        wrapped(QString::fromUtf8("Если включён брандмауэр ufw, разрешите телевизору подключаться "
                                  "— выполните в терминале:")));
    col->addWidget(address_row(
        QString::fromUtf8("sudo ufw allow from 192.168.0.0/16 to any port %1 proto tcp").arg(port),
        14));
  }
  col->addStretch(1);
  return page_scroll(content);
}

}  // namespace lanto::desktop

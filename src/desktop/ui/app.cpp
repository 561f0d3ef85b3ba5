#include "desktop/ui/app.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "base/log.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/theme.hpp"
#include "desktop/ui/title_page.hpp"
#include "desktop/ui/tv_page.hpp"
#include "desktop/ui/widgets.hpp"

namespace lanto::desktop {

App::App(std::string base, ApiTiming timing, Updater updater)
    : client_(std::move(base), timing),
      pictures_(client_),
      shell_(std::make_unique<Shell>([this](Section s) { section(s); })) {
  updater.quit_service = [this] { client_.quit(); };
  updates_ = std::make_unique<UpdateOffer>(*shell_, std::move(updater));
  install_accessibility();
  search_timer_.setSingleShot(true);
  search_timer_.setInterval(250);
  QObject::connect(&search_timer_, &QTimer::timeout, [this] { search_now(); });
  QObject::connect(shell_->query(), &QLineEdit::textChanged, [this] { search_typed(); });
  QObject::connect(shell_->query(), &QLineEdit::returnPressed, [this] {
    search_timer_.stop();
    search_now();
  });
  shell_->on_exit = [this] {
    client_.quit();
    QCoreApplication::quit();
  };
}

App::~App() {
  search_timer_.stop();
  updates_.reset();
  shell_.reset();
  // Sessions that have not started a player end; a playing one waits for
  // its player and saves the position before the window is gone.
  watch_life_.cancel();
  client_.stop();
  watches_.wait();
  service_calls().waitForDone();
}

OpenTitle App::opener() {
  return [this](const std::string& id) { open_title(id); };
}

void App::section(Section s) {
  switch (s) {
    case Section::home:
      return show_home();
    case Section::films:
      return show_browse(TitleKind::movie, QString::fromUtf8("Фильмы"));
    case Section::series:
      return show_browse(TitleKind::tv, QString::fromUtf8("Сериалы"));
    case Section::anime:
      return show_browse(TitleKind::anime, QString::fromUtf8("Аниме"));
    case Section::tv:
      return show_tv();
  }
}

void App::show_tv() {
  load<Lan>(
      *shell_, {}, [this] { return client_.lan(); },
      [this](const Lan& lan) {
        const char* path = std::getenv("PATH");
        shell_->set_only(tv_page(lan, path ? path : ""));
      });
}

void App::open_title(const std::string& id) {
  log::info("opening title", {{"id", id}});
  load<Title>(
      *shell_, {}, [this, id] { return client_.title(id); },
      [this](Title t) {
        auto* page = new TitlePage(*this, std::move(t));
        shell_->push(page);
        page->load_options(std::nullopt);
      });
}

QScrollArea* page_scroll(QWidget* content) {
  auto* scroll = new PageScroll;
  content->layout()->setContentsMargins(kInset, kInset, kInset, kInset);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace lanto::desktop

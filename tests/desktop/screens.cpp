// Renders the window's screens to pictures (tools/screens.sh), to look at:
// the frame on its first page, the busy line on a pushed page, the error
// dialog, and poster pictures filling their boxes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "desktop/ui/shell.hpp"

namespace {

void save(QWidget& w, const QString& dir, const char* name) {
  QApplication::processEvents();
  QString path = dir + "/" + name + ".png";
  w.grab().save(path);
  std::printf("%s\n", path.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screens");
  QDir().mkpath(dir);

  lanto::desktop::Shell ui([](int) {});
  ui.resize(1200, 800);
  auto* home = new QLabel(QString::fromUtf8("Главная"));
  home->setAlignment(Qt::AlignCenter);
  ui.set_root(home);
  ui.show();
  save(ui, dir, "shell-home");

  auto* page = new QLabel(QString::fromUtf8("Страница фильма"));
  page->setAlignment(Qt::AlignCenter);
  ui.push(page);
  ui.set_busy(QString::fromUtf8("Ищем раздачи на трекерах…"));
  save(ui, dir, "shell-busy");
  ui.set_busy({});

  ui.fail(lanto::Error("502 Bad Gateway: no peers answered with the file list in 90 s"));
  QApplication::processEvents();
  if (auto* d = ui.findChild<QDialog*>()) save(*d, dir, "error-dialog");
  return 0;
}

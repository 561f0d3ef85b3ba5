// Widget tests run on Qt's offscreen platform, one application for all.
#include <gtest/gtest.h>

#include <QApplication>

#include "desktop/ui/theme.hpp"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LANG", "C.UTF-8");
  QApplication app(argc, argv);
  lanto::desktop::install_qt_russian(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

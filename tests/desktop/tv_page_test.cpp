// The TV page's forms, the copy buttons and the ufw hint.
#include "desktop/ui/tv_page.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

#include <fstream>
#include <memory>

#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

QStringList texts(QWidget* page) {
  QStringList out;
  for (QLabel* l : page->findChildren<QLabel*>()) out << l->text();
  return out;
}

bool any_contains(const QStringList& all, const char* part) {
  for (const QString& t : all)
    if (t.contains(QString::fromUtf8(part))) return true;
  return false;
}

TEST(TvPage, TheThirdStepsForms) {
  struct Case {
    const char* what;
    Lan lan;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {"two addresses",
       {{"192.168.1.5:9200", "10.0.0.7:9200"}, false},
       {"Введите этот адрес и подтвердите:", "192.168.1.5:9200",
        "Если не подключится, попробуйте другой адрес этого компьютера:", "10.0.0.7:9200"},
       {"Сейчас lanto закрыт", "не подключён к домашней сети"}},
      {"loopback on 9300",
       {{"192.168.1.5:9300"}, true, "9300"},
       {"Сейчас lanto закрыт для других устройств", "Разрешите телевизору подключаться"},
       {"192.168.1.5:9300", "Введите этот адрес", "config.toml"}},
      {"no network", {{}, false}, {"Компьютер не подключён к домашней сети"}, {"Введите"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QWidget> page(tv_page(c.lan, "/nonexistent"));
    QStringList all = texts(page.get());
    for (const char* s : c.shown) EXPECT_TRUE(any_contains(all, s)) << s;
    for (const char* s : c.hidden) EXPECT_FALSE(any_contains(all, s)) << s;
    EXPECT_FALSE(any_contains(all, "ufw")) << "no ufw on the path";
  }
  EXPECT_EQ(tv_port({{"[fe80::1]:9300"}, false}), "9300");
  // The service says its port: a closed service's page still names it.
  EXPECT_EQ(tv_port({{}, true, "9301"}), "9301");
  EXPECT_EQ(tv_port({{"host"}, false}), "9200");
  EXPECT_EQ(tv_port({{}, false}), "9200");
}

TEST(TvPage, TheAllowButtonAsksOnceAndReportsOnItsPage) {
  QLabel* told = nullptr;
  int asked = 0;
  std::unique_ptr<QWidget> page(tv_page({{}, true, "9200"}, "", [&](QLabel* status) {
    ++asked;
    told = status;
  }));
  QPushButton* allow = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->accessibleName() == QString::fromUtf8("Разрешить телевизору подключаться")) allow = b;
  ASSERT_NE(allow, nullptr);
  allow->click();
  allow->click();  // a second press while the first restart runs does nothing
  EXPECT_EQ(asked, 1);
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(page->isAncestorOf(told)) << "the page says how it went";
}

TEST(TvPage, CopyPutsExactlyTheAddressOnTheClipboard) {
  std::unique_ptr<QWidget> page(tv_page({{"192.168.1.5:9200", "10.0.0.7:9200"}, false}, ""));
  QPushButton* first = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->accessibleName() == QString::fromUtf8("Копировать: 192.168.1.5:9200")) first = b;
  ASSERT_NE(first, nullptr);
  first->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "192.168.1.5:9200");
  EXPECT_EQ(first->text(), QString::fromUtf8("Скопировано"));
}

TEST(TvPage, TheUfwHintOnlyWhenUfwIsThere) {
  testkit::TempDir bin;
  std::ofstream(bin.file("ufw")) << "#!/bin/sh\nexit 1\n";
  ::chmod(bin.file("ufw").c_str(), 0755);
  std::unique_ptr<QWidget> page(tv_page({{}, false}, bin.path()));
  EXPECT_TRUE(any_contains(texts(page.get()),
                           "sudo ufw allow from 192.168.0.0/16 to any port 9200 proto tcp"));
}

}  // namespace
}  // namespace lanto::desktop

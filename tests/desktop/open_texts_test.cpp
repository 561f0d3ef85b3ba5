// What `lanto open` makes of its arguments, what the window sends for a
// file, and the Russian words for each refusal.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>

#include "base/base64.hpp"
#include "desktop/daemon/hand_over.hpp"
#include "desktop/text/open_texts.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

// Checks three plain functions along the path of an opened item, with no window or service.
// hand_over_of() sorts an argument into a kind and a value, open_request_of() turns that into what
// is sent, reading a file into base64 on the way, and open_error_text() words a failure from
// either side.
TEST(HandOver, EachArgumentSaysWhatItIs) {
  // The relative argument is expected to come out absolute, so its wanted value has to be built
  // from the directory the test runs in.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::string arg;
    HandOver want;
  } cases[] = {
      {"magnet:?xt=urn:btih:abc", {"magnet", "magnet:?xt=urn:btih:abc"}},
      {"MAGNET:?xt=urn:btih:abc", {"magnet", "MAGNET:?xt=urn:btih:abc"}},
      {"https://tracker.example/dl/1.torrent", {"url", "https://tracker.example/dl/1.torrent"}},
      {"HTTP://tracker.example/x", {"url", "HTTP://tracker.example/x"}},
      // A file manager's URI, its escapes decoded.
      {"file:///home/v/%D0%A4%D0%B8%D0%BB%D1%8C%D0%BC%20.torrent",
       {"file", "/home/v/Фильм .torrent"}},
      {"file://localhost/tmp/a.torrent", {"file", "/tmp/a.torrent"}},
      {"/tmp/../tmp/b.torrent", {"file", "/tmp/b.torrent"}},
      {"c.torrent", {"file", std::string(cwd) + "/c.torrent"}},
  };
  // The scheme is matched in either case, yet the value keeps its spelling: "MAGNET:?…" stays in
  // capitals. Paths are tidied, so "/tmp/../tmp/b.torrent" becomes "/tmp/b.torrent".
  for (const Case& c : cases) EXPECT_EQ(hand_over_of(c.arg), c.want) << c.arg;
}

TEST(OpenRequest, AFileIsSentAsItsBytesUpToOneOverTheBound) {
  testkit::TempDir dir;
  std::string small = dir.file("small.torrent");
  // The length of 10 is given because the text holds a zero byte; without it the string would stop
  // after 8 characters.
  std::ofstream(small, std::ios::binary) << std::string("d4:infoe\0x", 10);
  auto sent = open_request_of({"file", small});
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->kind, "torrent");
  EXPECT_EQ(base64::decode(sent->value).value(), std::string("d4:infoe\0x", 10));

  // A 50 MiB file: the service is sent enough to say it is too large.
  std::string big = dir.file("big.torrent");
  {
    // The inner block closes the stream, so the whole file is on disk before it is read back.
    std::ofstream f(big, std::ios::binary);
    std::string mib(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) f << mib;
  }
  auto cut = open_request_of({"file", big});
  ASSERT_TRUE(cut);
  // Of the 52428800 bytes written exactly kMostTorrentBytes are sent, so the request stays bounded
  // however large the file is.
  EXPECT_EQ(base64::decode(cut->value)->size(), static_cast<size_t>(kMostTorrentBytes));

  // The failure comes from reading the file, and its text must name the path.
  auto missing = open_request_of({"file", dir.file("none.torrent")});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is(missing.error(), Kind::not_found));
  EXPECT_EQ(open_error_text(missing.error()), "Файл не найден: " + dir.file("none.torrent"));

  // A magnet is passed on as it stands; no file is read for it.
  Source magnet{"magnet", "magnet:?xt=urn:btih:abc"};
  EXPECT_EQ(open_request_of(magnet)->value, magnet.value);
}

TEST(OpenTexts, EveryRefusalHasItsOwnWords) {
  struct Case {
    // Five of these share Kind::invalid but need different sentences, so the kind alone can't
    // choose the words. The wrapped timeout shows that a prefix put before an error must not hide
    // its cause.
    Error e;
    std::string said;
  } cases[] = {
      {Error("not a torrent file: expected value", Kind::invalid), "Это не торрент-файл."},
      {Error("the torrent file is larger than 10 MiB", Kind::invalid),
       "Файл больше 10 МБ — это не торрент-файл."},
      {Error("the magnet link has no info-hash", Kind::invalid),
       "В magnet-ссылке нет хеша раздачи (xt=urn:btih:…). Скопируйте ссылку целиком."},
      {Error("the magnet link's info-hash has 6 characters, not 40 hexadecimal digits or 32 "
             "base32 letters",
             Kind::invalid),
       "Хеш раздачи в magnet-ссылке неполный или лишний: в нём должно быть 40 или 32 знака."},
      {Error("the address answered with a web page, not a torrent file", Kind::invalid),
       "По ссылке открывается веб-страница, а не торрент-файл."},
      {wrap("Get \"http://x/y.torrent\"",
            Error("Client.Timeout exceeded while awaiting headers", Kind::deadline)),
       "Сайт не ответил вовремя. Проверьте ссылку и интернет."},
      {Error("no peers answered with the file list in 90 s", Kind::unavailable),
       "Раздающие не прислали список файлов за 90 секунд. Попробуйте позже."},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error_text(c.e), c.said) << c.e.text();
}

}  // namespace
}  // namespace lanto::desktop

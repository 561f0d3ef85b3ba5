#include "desktop/text/messages.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "desktop/api/client.hpp"
#include "testkit/testkit.hpp"

namespace lanto::desktop {
namespace {

TEST(Human, TheMessageFollowsTheKind) {
  const std::string gone =
      "Это видео сейчас не загружается. Попробуйте другую озвучку или "
      "качество — или загляните позже.";
  const std::string down = "lanto не отвечает. Закройте окно и откройте lanto снова.";
  const std::string missing = "Видео больше недоступно. Выберите другую озвучку или качество.";
  const std::string slow = "Сервер долго не отвечает. Проверьте интернет и попробуйте ещё раз.";
  const std::string other = "Что-то пошло не так. Попробуйте ещё раз.";
  auto answer = [](const char* status, const std::string& body) {
    return answer_error(status, body);
  };
  auto json = [](const char* text, const char* kind) { return testkit::error_body(text, kind); };
  struct Case {
    Error err;
    const std::string& want;
  };
  const Case cases[] = {
      // The service's answers, by their kind whatever their words.
      {answer("503 Service Unavailable", json("no peers answered", "unavailable")), gone},
      {answer("503 Service Unavailable", json("the release did not open in time", "unavailable")),
       gone},
      {answer("404 Not Found", json("torrent is not open", "not_found")), missing},
      {answer("504 Gateway Timeout", json("took too long", "timeout")), slow},
      {answer("500 Internal Server Error", json("disk full", "internal")), other},
      {answer("400 Bad Request", json("timeout 404 refused", "bad_request")), other},
      // A kind from a newer service, and answers that are not the service's.
      {answer("503 Service Unavailable", json("x", "a kind from the future")), other},
      {answer("502 Bad Gateway", "<html>404: connection refused, timeout</html>"), other},
      {answer("404 Not Found", ""), other},
      // The window's own transport.
      {wrap("Get \"http://127.0.0.1:9200/api/lan\"", Error("connection refused", Kind::refused)),
       down},
      {wrap("Get", Error("Recv failure: Connection reset by peer", Kind::io)), down},
      {wrap("Get", Error("Client.Timeout exceeded while awaiting headers", Kind::deadline)), slow},
      {Error("decoding the answer: syntax error", Kind::invalid), other},
  };
  for (const Case& c : cases) EXPECT_EQ(human(c.err), c.want) << c.err.text();
}

TEST(AnswerError, KeepsTheServicesTextAndKind) {
  Error e = answer_error("404 Not Found", testkit::error_body("no such title", "not_found"));
  EXPECT_EQ(e.text(), "no such title");
  EXPECT_EQ(e.kind(), Kind::not_found);
  Error proxy = answer_error("502 Bad Gateway", "  <html>bad gateway</html>\n");
  EXPECT_EQ(proxy.text(), "502 Bad Gateway: <html>bad gateway</html>");
  EXPECT_EQ(proxy.kind(), Kind::none);
  EXPECT_EQ(answer_error("404 Not Found", "").text(), "404 Not Found");
}

TEST(SizeText, GigabytesFromTwoToTheThirtieth) {
  EXPECT_EQ(size_text(1LL << 30), "1.0 ГБ");
  EXPECT_EQ(size_text((1LL << 30) - 1), "1024 МБ");
  EXPECT_EQ(size_text(0), "0 МБ");
  EXPECT_EQ(size_text(80'000), "78 КБ");
  EXPECT_EQ(size_text(100), "1 КБ");
  EXPECT_EQ(size_text((1LL << 20) - 1), "1023 КБ");
  EXPECT_EQ(size_text(1'567'663'063), "1.5 ГБ");
}

// The dialog's line under its status, from the preload status as decoded
// from the service: an older service without the speed leaves it empty.
TEST(PreloadDetails, PeersSpeedAndPartLoaded) {
  struct Case {
    const char* json;
    const char* line;
  } cases[] = {
      {R"({"done":0,"total":100,"peers":0})", ""},
      {R"({"done":50,"total":100,"peers":2})", ""},
      {R"({"done":0,"total":100,"peers":0,"down_bps":0})", "Пиров: 0 · 0 КБ/с"},
      {R"({"done":34,"total":100,"peers":3,"down_bps":307200})",
       "Пиров: 3 · 300 КБ/с · загружено 34 %"},
      {R"({"done":100,"total":100,"peers":1,"down_bps":1258291})",
       "Пиров: 1 · 1.2 МБ/с · загружено 100 %"},
      {R"({"done":5,"total":0,"peers":1,"down_bps":-5})", "Пиров: 1 · 0 КБ/с"},
  };
  for (const Case& c : cases) {
    auto s = nlohmann::json::parse(c.json).get<PreloadStatus>();
    EXPECT_EQ(preload_details(s), c.line) << c.json;
  }
  auto stalled = nlohmann::json::parse(R"({"stalled":true,"down_bps":0})").get<PreloadStatus>();
  EXPECT_TRUE(stalled.stalled);
}

TEST(CardLines, Table) {
  auto title = [](std::string kind, int64_t year) {
    Title t;
    t.kind = parse_title_kind(kind);
    t.year = year;
    return t;
  };
  EXPECT_EQ(card_meta(title("movie", 2010)), "2010 · фильм");
  EXPECT_EQ(card_meta(title("anime", 0)), "аниме");
  EXPECT_EQ(card_meta(title("cartoon", 1999)), "1999");
  EXPECT_EQ(card_meta(title("", 0)), "");

  struct Case {
    int season, episode;
    double position, duration;
    std::string want;
  };
  const Case cases[] = {
      {2, 5, 100, 2000, "Сезон 2 · серия 5"},
      {0, 5, 100, 2000, "Серия 5"},
      {0, 0, 600, 1379, "осталось 12 мин"},  // 12.98 minutes left: whole minutes
      {0, 0, 0, 0, "2010 · фильм"},
  };
  for (const Case& c : cases) {
    ContinueItem item{title("movie", 2010), {}};
    item.progress.season = c.season;
    item.progress.episode = c.episode;
    item.progress.position = c.position;
    item.progress.duration = c.duration;
    EXPECT_EQ(continue_meta(item), c.want);
  }
}

TEST(Shorten, CountsCharactersNotBytes) {
  const std::string nineteen = "Девятнадцать знаков";  // 19 code points
  EXPECT_EQ(text::shorten(nineteen, 19), nineteen);
  EXPECT_EQ(text::shorten(nineteen + "!", 19), "Девятнадцать знако…");
  EXPECT_EQ(text::shorten("аб вг", 4), "аб…") << "trimmed before the ellipsis";
}

}  // namespace
}  // namespace lanto::desktop

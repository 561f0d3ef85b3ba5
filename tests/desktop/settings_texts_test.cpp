/*
 * Table tests for the Russian wording on the settings page and for the order in which players are
 * listed. Hand-written errors and tracker results go through settings_error and check_lines, and a
 * fixed list of candidates through player_order; what comes back is compared whole, so one changed
 * letter fails a row. Nothing here starts a window or the service.
 */
#include <gtest/gtest.h>

#include "desktop/player/players.hpp"
#include "desktop/text/settings_texts.hpp"

namespace lanto::desktop {

// The key before the colon becomes the field's label and the rest a Russian phrase. Limits are
// carried over while the refused value is dropped: "64..6144" turns into "от 64 до 6144 МБ", and
// 99999999 is not repeated.
TEST(SettingsTexts, ARefusedValueIsNamedAsOnThePage) {
  struct Case {
    Error error;
    std::string said;
  };
  // These messages are typed out here, not produced by the real checks, so rewording a check
  // elsewhere needs the same edit in this table.
  const Case cases[] = {
      {Error("cache_mb: 99999999 is outside 64..6144", Kind::invalid),
       "Память для видео: от 64 до 6144 МБ"},
      {Error("upload_kib: -1 is outside 0..1000000", Kind::invalid),
       "Отдача: от 0 до 1000000 КБ/с"},
      {Error("proxy: scheme \"ftp\" is not one of http, https, socks5, socks5h", Kind::invalid),
       "Прокси: адрес начинается с http://, https://, socks5:// или socks5h://"},
      {Error("proxy: no host", Kind::invalid), "Прокси: не указан сервер"},
      {Error("proxy: the port is above 65535", Kind::invalid), "Прокси: порт больше 65535"},
      {Error("proxy: the port is not a number from 1 to 65535", Kind::invalid),
       "Прокси: порт — число от 1 до 65535"},
      {Error("listen: \"0.0.0.0:0\" has no port from 1 to 65535", Kind::invalid),
       "Порт: порт — число от 1 до 65535"},
      {Error("peer_proxy: needs a socks5:// or socks5h:// proxy", Kind::invalid),
       "Торренты через прокси: торренты идут только через прокси socks5"},
      {Error("rutor_url: not an http:// or https:// address", Kind::invalid),
       "Адрес RuTor: адрес начинается с http:// или https://"},
      {Error("nnm_url: no host", Kind::invalid), "Адрес NNM-Club: не указан сервер"},
      {Error::wrap("saving the settings", Error("open /x/config.toml.new: Read-only file system")),
       "Не получилось сохранить настройки: файл настроек недоступен для записи. Прежние настройки "
       "не изменились."},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the source error is printed to show
  // which row failed.
  for (const Case& tc : cases) EXPECT_EQ(settings_error(tc.error), tc.said) << tc.error.text();
}

TEST(SettingsTexts, TheCheckSaysEachTrackerAndAProxyDownOnce) {
  using Checks = std::vector<TrackerCheck>;
  struct Case {
    // In each check the flag after the state says the tracker was asked through the proxy; it adds
    // "через прокси" to the line.
    Checks checks;
    std::vector<std::string> lines;
  };
  // A proxy fault folds into a single line when both trackers report it. With one tracker
  // answering, the proxy evidently works, and the other gets a line of its own.
  const Case cases[] = {
      {{{"RuTor", "answers", true, ""}, {"NNM-Club", "answers", true, ""}},
       {"RuTor отвечает через прокси", "NNM-Club отвечает через прокси"}},
      {{{"RuTor", "answers", false, ""}, {"NNM-Club", "not_tracker", false, ""}},
       {"RuTor отвечает", "NNM-Club: зеркало отдаёт не страницу трекера"}},
      {{{"RuTor", "proxy_down", true, ""}, {"NNM-Club", "proxy_down", true, ""}},
       {"прокси не отвечает"}},
      {{{"RuTor", "unreachable", false, ""}, {"NNM-Club", "unreachable", true, ""}},
       {"RuTor не отвечает", "NNM-Club не отвечает через прокси"}},
      // The proxy let RuTor through: NNM-Club's silence is NNM-Club's.
      {{{"RuTor", "answers", true, ""}, {"NNM-Club", "proxy_down", true, ""}},
       {"RuTor отвечает через прокси", "NNM-Club не отвечает через прокси"}},
      {{{"RuTor", "proxy_refused", true, ""}, {"NNM-Club", "proxy_refused", true, ""}},
       {"прокси не принял имя или пароль"}},
  };
  for (const Case& tc : cases) EXPECT_EQ(check_lines(tc.checks), tc.lines);
}

TEST(PlayerOrder, TheChosenPlayerFirstTheOthersKept) {
  const std::vector<PlayerCandidate> all = {{PlayerKind::mpv, "mpv"},
                                            {PlayerKind::mpv, "/usr/bin/mpv"},
                                            {PlayerKind::vlc, "vlc"},
                                            {PlayerKind::vlc, "/usr/bin/vlc"}};
  // The paths alone tell the four candidates apart, so comparing them is enough to check the
  // order.
  auto where = [](const std::vector<PlayerCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.where);
    return out;
  };
  using V = std::vector<std::string>;
  // Candidates of one kind keep their relative order: the bare name stays ahead of the full path.
  // The parentheses around V{...} keep the macro from splitting its arguments at the commas.
  EXPECT_EQ(where(player_order("vlc", all)), (V{"vlc", "/usr/bin/vlc", "mpv", "/usr/bin/mpv"}));
  // Back to automatic after VLC: mpv first again.
  EXPECT_EQ(where(player_order("auto", player_order("vlc", all))), where(all));
  EXPECT_EQ(where(player_order("mpv", all)), where(all));
}

}  // namespace lanto::desktop

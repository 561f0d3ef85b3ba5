#include "desktop/text/settings_texts.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <utility>

#include "desktop/text/messages.hpp"

namespace lanto::desktop {

namespace {

// The service's key and the field's name on the page.
constexpr std::pair<const char*, const char*> kFields[] = {
    {"listen", "Порт"},           {"cache_mb", "Память для видео"},        {"upload_kib", "Отдача"},
    {"player", "Плеер"},          {"peer_proxy", "Торренты через прокси"}, {"proxy", "Прокси"},
    {"rutor_url", "Адрес RuTor"}, {"nnm_url", "Адрес NNM-Club"},
};

std::string reason_text(const std::string& key, const std::string& why) {
  static const RE2 kRange(R"(-?\d+ is outside (\d+)\.\.(\d+))");
  std::string lo, hi;
  if (RE2::FullMatch(why, kRange, &lo, &hi)) {
    const char* unit = key == "cache_mb" ? " МБ" : key == "upload_kib" ? " КБ/с" : "";
    return fmt::format("от {} до {}{}", lo, hi, unit);
  }
  if (why == "the port is above 65535") return "порт больше 65535";
  if (why.starts_with("scheme ") || why.starts_with("not a URL"))
    return "адрес начинается с http://, https://, socks5:// или socks5h://";
  if (why == "no host") return "не указан сервер";
  if (why.starts_with("the port ")) return "порт — число от 1 до 65535";
  if (why.starts_with("a proxy URL has no path")) return "у адреса прокси не бывает пути";
  if (why.starts_with("needs a socks5")) return "торренты идут только через прокси socks5";
  if (why.starts_with("not an http")) return "адрес начинается с http:// или https://";
  if (why.starts_with("a base address")) return "адрес без знаков ? и # и без пробелов";
  if (why.find("has no port") != std::string::npos) return "порт — число от 1 до 65535";
  return "значение не подходит";
}

}  // namespace

std::string settings_error(const Error& e) {
  const std::string& text = e.text();
  if (text.starts_with("saving the settings"))
    return "Не получилось сохранить настройки: файл настроек недоступен для записи. Прежние "
           "настройки не изменились.";
  for (const auto& [key, name] : kFields) {
    std::string prefix = std::string(key) + ": ";
    if (text.starts_with(prefix))
      return fmt::format("{}: {}", name, reason_text(key, text.substr(prefix.size())));
  }
  return human(e);
}

std::vector<std::string> check_lines(const std::vector<TrackerCheck>& checks) {
  std::vector<std::string> out;
  // A proxy that let one tracker through did answer: the other one is named.
  bool proxy_works = false;
  for (const TrackerCheck& c : checks) proxy_works |= c.outcome == "answers" && c.via_proxy;
  bool proxy_said = false;
  auto about_proxy = [&](const char* text) {
    if (!proxy_said) out.emplace_back(text);
    proxy_said = true;
  };
  for (const TrackerCheck& c : checks) {
    if (c.outcome == "answers") {
      out.push_back(c.tracker + (c.via_proxy ? " отвечает через прокси" : " отвечает"));
    } else if (c.outcome == "proxy_down" && !proxy_works) {
      about_proxy("прокси не отвечает");
    } else if (c.outcome == "proxy_refused") {
      about_proxy("прокси не принял имя или пароль");
    } else if (c.outcome == "not_tracker") {
      out.push_back(c.tracker + ": зеркало отдаёт не страницу трекера");
    } else {
      out.push_back(c.tracker + " не отвечает" + (c.via_proxy ? " через прокси" : ""));
    }
  }
  return out;
}

std::string ram_text(int64_t mb) {
  if (mb >= 1024) return fmt::format("{} ГБ", (mb + 512) / 1024);
  return fmt::format("{} МБ", mb);
}

}  // namespace lanto::desktop

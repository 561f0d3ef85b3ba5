#include "desktop/text/messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/title_kind.hpp"

namespace lanto::desktop {

std::string human(const Error& e) {
  log::warn("shown to the viewer", {{"err", e}});
  // The first kind along the causes: the service's, or the transport's.
  switch (e.first_kind()) {
    case Kind::unavailable:
      return "Это видео сейчас не загружается. Попробуйте другую озвучку или качество — или "
             "загляните позже.";
    case Kind::refused:
    case Kind::io:
      return "lanto не отвечает. Закройте окно и откройте lanto снова.";
    case Kind::not_found:
      return "Видео больше недоступно. Выберите другую озвучку или качество.";
    case Kind::deadline:
      return "Сервер долго не отвечает. Проверьте интернет и попробуйте ещё раз.";
    default:
      return "Что-то пошло не так. Попробуйте ещё раз.";
  }
}

std::string size_text(int64_t bytes) {
  constexpr double kGiB = 1 << 30, kMiB = 1 << 20;
  auto b = static_cast<double>(bytes);
  if (bytes >= (1LL << 30)) return fmt::format("{:.1f} ГБ", b / kGiB);
  // A subtitle or a cover: "0 МБ" would say the file is empty.
  if (bytes > 0 && bytes < (1LL << 20))
    return fmt::format("{} КБ", std::max<int64_t>(1, bytes >> 10));
  return fmt::format("{:.0f} МБ", b / kMiB);
}

std::string speed_text(int64_t bytes_per_second) {
  constexpr double kKiB = 1 << 10, kMiB = 1 << 20;
  auto b = static_cast<double>(std::max<int64_t>(bytes_per_second, 0));
  if (b >= kMiB) return fmt::format("{:.1f} МБ/с", b / kMiB);
  return fmt::format("{:.0f} КБ/с", b / kKiB);
}

std::string preload_details(const PreloadStatus& s) {
  if (!s.down_bps) return "";
  std::string line = fmt::format("Пиров: {} · {}", s.peers, speed_text(*s.down_bps));
  if (s.total > 0 && s.done > 0)
    line += fmt::format(" · загружено {} %", std::min<int64_t>(100, s.done * 100 / s.total));
  return line;
}

namespace {

std::string kind_word_of(const std::optional<TitleKind>& kind) {
  return kind ? std::string(kind_word(*kind)) : "";
}

std::string joined(std::initializer_list<std::string> parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

std::string display_name(const Title& t) {
  return text::trim(t.name).empty() ? std::string("Без названия") : t.name;
}

std::string card_meta(const Title& t) {
  return joined({t.year > 0 ? std::to_string(t.year) : "", kind_word_of(t.kind)}, " · ");
}

std::string spoken_name(const Title& t) {
  return joined({display_name(t), t.year > 0 ? std::to_string(t.year) : "", kind_word_of(t.kind)},
                ", ");
}

std::string continue_meta(const ContinueItem& item) {
  const Progress& p = item.progress;
  EpisodeRef e = item.next.value_or(EpisodeRef{p.season, p.episode});
  if (e.episode > 0 && e.season > 0) return fmt::format("Сезон {} · серия {}", e.season, e.episode);
  if (e.episode > 0) return fmt::format("Серия {}", e.episode);
  if (p.duration > 0)
    return fmt::format("осталось {} мин", static_cast<int64_t>((p.duration - p.position) / 60));
  return card_meta(item.title);
}

std::string notice_text(const Notice& n) {
  if (n.kind == "state_kept")
    return "Файл с выбранными озвучками и местами просмотра был повреждён. Он сохранён как " +
           n.path + ", а lanto начал новый: выбор и места просмотра придётся задать заново.";
  if (n.kind == "state_read_only")
    return "Папка настроек " + n.path +
           " недоступна для записи: выбор озвучки и места просмотра в этот раз не сохранятся.";
  return "";
}

}  // namespace lanto::desktop

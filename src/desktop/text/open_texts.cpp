#include "desktop/text/open_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/base64.hpp"
#include "base/own_torrents.hpp"
#include "desktop/text/messages.hpp"

namespace lanto::desktop {

Result<Source> open_request_of(const Source& handed) {
  if (handed.kind != "file") return handed;
  std::ifstream in(handed.value, std::ios::binary);
  if (!in) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return fail("no such file: " + handed.value, Kind::not_found);
    return fail(fmt::format("cannot read {}: {}", handed.value, std::strerror(err)), Kind::io);
  }
  std::error_code ec;
  auto size = static_cast<int64_t>(std::filesystem::file_size(handed.value, ec));
  std::string bytes(static_cast<size_t>(ec ? kMostTorrentBytes : std::min(size, kMostTorrentBytes)),
                    '\0');
  in.read(bytes.data(), std::ssize(bytes));
  if (in.bad()) return fail("cannot read " + handed.value, Kind::io);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return Source{"torrent", base64::encode(bytes)};
}

std::string open_error_text(const Error& e) {
  const std::string& t = e.text();
  auto says = [&](std::string_view part) { return t.find(part) != std::string::npos; };
  if (says("larger than")) return "Файл больше 10 МБ — это не торрент-файл.";
  if (says("web page")) return "По ссылке открывается веб-страница, а не торрент-файл.";
  if (says("not a torrent file") || says("not base64")) return "Это не торрент-файл.";
  if (says("not an http or https URL")) return "Ссылка должна начинаться с http:// или https://.";
  if (says("has no info-hash"))
    return "В magnet-ссылке нет хеша раздачи (xt=urn:btih:…). Скопируйте ссылку целиком.";
  if (says("info-hash has"))
    return "Хеш раздачи в magnet-ссылке неполный или лишний: в нём должно быть 40 или 32 знака.";
  if (says("not a magnet link")) return "Это не magnet-ссылка.";
  if (says("no peers answered"))
    return "Раздающие не прислали список файлов за 90 секунд. Попробуйте позже.";
  if (t.starts_with("no such file: ")) return "Файл не найден: " + t.substr(14);
  if (t.starts_with("cannot read ")) return "Файл не читается: " + t.substr(12);
  if (e.first_kind() == Kind::deadline)
    return "Сайт не ответил вовремя. Проверьте ссылку и интернет.";
  return human(e);
}

Title torrent_title(const InfoHash& hash, const std::string& name) {
  Title t;
  t.id = torrent_title_id(hash);
  t.name = name;
  return t;
}

}  // namespace lanto::desktop

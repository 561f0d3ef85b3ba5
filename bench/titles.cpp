// Release-title analysis throughput. `bench_titles --write FILE` writes the
// titles both analysers read: the tracker fixtures' titles and variants built
// from the parts real release titles are made of; `bench_titles FILE` reads
// them and prints how many titles per second `trackers::parse` analyses.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "trackers/client.hpp"
#include "trackers/cp1251.hpp"
#include "trackers/release.hpp"

namespace {

using namespace lanto;
using Clock = std::chrono::steady_clock;

// Builds a fixed list of titles and measures parsing speed on it, in two separate runs. The write
// mode joins titles parsed from the tracker fixtures with generated ones and saves them one per
// line. The read mode splits such a file back into titles and parses the whole list repeatedly for
// about a second. The file is the only link between the modes, so another analyser can be timed on
// exactly the same input.
template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& from) {
  // The bounds are inclusive, hence size() - 1. The list must not be empty, or the subtraction
  // wraps round.
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

std::vector<std::string> variants(int n) {
  const std::vector<std::string> names = {"Дюна: Часть вторая / Dune: Part Two",
                                          "Оппенгеймер / Oppenheimer",
                                          "Матрица / The Matrix",
                                          "Ёлки 5",
                                          "Брат 2",
                                          "Интерстеллар / Interstellar",
                                          "Джокер / Joker",
                                          "Во все тяжкие / Breaking Bad",
                                          "Игра престолов / Game of Thrones",
                                          "Тьма / Dark",
                                          "Магистраль / Trunk",
                                          "Атака титанов / Shingeki no Kyojin",
                                          "Клинок, рассекающий демонов",
                                          "Провожающая в последний путь Фрирен / Sousou no Frieren",
                                          "Мастер и Маргарита",
                                          "Слово пацана. Кровь на асфальте",
                                          "Ходячие мертвецы / The Walking Dead",
                                          "Одни из нас / The Last of Us",
                                          "Дом дракона / House of the Dragon",
                                          "Чебурашка"};
  const std::vector<std::string> years = {"(2024)", "(1999)", "(2019-2023)", "[2010]", "(2023)"};
  // Repeated empty entries act as weights: 2 of 8 here, so about a quarter of the titles carry no
  // season. The lists below use the same device.
  const std::vector<std::string> seasons = {
      "", "", "[S01]", "[S01-03]", "Сезон: 2", "[01-08 из 08]", "(1-4 сезон)", "S02E01-10"};
  const std::vector<std::string> sources = {"WEB-DL",    "WEBRip", "BDRip",       "BDRemux",
                                            "HDTVRip",   "HDRip",  "UHD BDRemux", "DVDRip",
                                            "WEB-DLRip", "TS"};
  const std::vector<std::string> qualities = {"2160p", "1080p", "720p", "", "4K", "1080i"};
  const std::vector<std::string> codecs = {"", "HEVC", "AVC", "x264", "H.265", "10-bit"};
  const std::vector<std::string> hdrs = {"", "", "HDR10", "Dolby Vision", "HDR10+", "DV, HDR"};
  const std::vector<std::string> voices = {"D",
                                           "P",
                                           "A",
                                           "L1",
                                           "D, P, A",
                                           "Лицензия",
                                           "LostFilm",
                                           "NewStudio, HDrezka Studio",
                                           "AniLibria",
                                           "субтитры",
                                           "Red Head Sound",
                                           "Jaskier, TVShows",
                                           "Гоблин"};
  // The fixed seed repeats the list from run to run. The standard leaves the distribution's
  // algorithm open, so another standard library may produce other titles; compare results on one
  // written file.
  std::mt19937 rng(17);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    // The order in which these operands draw from rng is unspecified, so it too can change the
    // titles between compilers. An empty season leaves two spaces in a row.
    std::string t = pick(rng, names) + " " + pick(rng, seasons) + " " + pick(rng, years) + " " +
                    pick(rng, sources);
    // An empty pick adds nothing, not even a space, but still uses up a draw.
    for (const auto* part : {&qualities, &codecs, &hdrs})
      if (const auto& p = pick(rng, *part); !p.empty()) t += " " + p;
    t += " | " + pick(rng, voices);
    // About one title in three gets a second voice part, which may repeat the first.
    if (rng() % 3 == 0) t += " | " + pick(rng, voices);
    out.push_back(t);
  }
  return out;
}

int write_titles(const std::string& path) {
  std::vector<std::string> titles;
  auto rutor = files::read(std::string(LANTO_TRACKER_FIXTURES) + "/rutor_search.html");
  auto nnm = files::read(std::string(LANTO_TRACKER_FIXTURES) + "/nnm_search.html");
  if (!rutor || !nnm) {
    std::fprintf(stderr, "the tracker fixtures are missing\n");
    return 1;
  }
  for (const auto& r : trackers::parse_rutor(*rutor)) titles.push_back(r.title);
  // This page is in Windows-1251 and has to become UTF-8 before it is parsed.
  for (const auto& r : trackers::parse_nnm(trackers::cp1251_to_utf8(*nnm)))
    titles.push_back(r.title);
  for (auto& t : variants(3000)) titles.push_back(std::move(t));
  std::string text;
  // The newline is the only separator, so a title holding one would be read back as two.
  for (const auto& t : titles) text += t + "\n";
  if (auto w = files::write(path, text, 0644); !w) {
    std::fprintf(stderr, "%s\n", w.error().text().c_str());
    return 1;
  }
  std::printf("%zu titles\n", titles.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") return write_titles(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_titles --write FILE | bench_titles FILE\n");
    return 2;
  }
  auto text = files::read(argv[1]);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().text().c_str());
    return 1;
  }
  std::vector<std::string> titles;
  // Blank lines are skipped and a last line needs no newline: "ab\n\nc" gives "ab" and "c".
  for (size_t start = 0; start < text->size();) {
    size_t nl = text->find('\n', start);
    if (nl == std::string::npos) nl = text->size();
    if (nl > start) titles.push_back(text->substr(start, nl - start));
    start = nl + 1;
  }
  // Whole passes over the list for at least a second.
  size_t done = 0, seasons = 0;
  auto t0 = Clock::now();
  // The clock is checked only between passes, so each title is parsed equally often. The last pass
  // may run beyond the second, which is why the real time is taken afterwards.
  while (Clock::now() - t0 < std::chrono::seconds(1)) {
    // Counting seasons also puts each result to use, so the parsing cannot be dropped as dead
    // code.
    for (const auto& t : titles) seasons += trackers::parse(t).season.empty() ? 0 : 1;
    done += titles.size();
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // The season count covers all passes, and this scales it back to one: 9000 found in 4 passes
  // over 3000 titles is 9000 * 3000 / 12000 = 2250.
  std::printf("%.0f titles/s (%zu with a season)\n", static_cast<double>(done) / secs,
              seasons * titles.size() / done);
  return 0;
}

// The release list's filters, order, card lines and video files.
#include "desktop/text/release_list.hpp"

#include <gtest/gtest.h>

namespace lanto::desktop {
namespace {

Release release(std::string quality, std::string season = "", int seeders = 5, int64_t size = 1,
                std::string title = "Фильм") {
  Release r;
  r.tracker = "RuTor";
  r.title = std::move(title);
  r.info.quality = std::move(quality);
  r.info.season = std::move(season);
  r.seeders = seeders;
  r.size = size;
  return r;
}

using Strings = std::vector<std::string>;

Strings labels(const std::vector<FilterOption>& options) {
  Strings out;
  for (const FilterOption& o : options) out.push_back(o.label);
  return out;
}
Strings values(const std::vector<FilterOption>& options) {
  Strings out;
  for (const FilterOption& o : options) out.push_back(o.value);
  return out;
}

TEST(ReleaseList, FilterChoices) {
  auto c = filter_choices({release("2160p"), release("1080p"), release("1080p")}, {"Дубляж"});
  EXPECT_EQ(labels(c.quality), (Strings{"Любое качество", "4K", "1080p"}));
  EXPECT_EQ(values(c.quality), (Strings{"", "4K", "1080p"})) << "the first filters nothing";
  EXPECT_EQ(c.voice, (std::vector<FilterOption>{{"Любая озвучка", ""}, {"Дубляж", "Дубляж"}}));
  EXPECT_EQ(c.order, (std::vector<OrderOption>{{"Больше сидов", ReleaseOrder::most_seeders},
                                               {"Меньше размер", ReleaseOrder::smallest},
                                               {"Больше размер", ReleaseOrder::largest}}));
  c = filter_choices({release("1080p", "1"), release("1080p", "2"), release("1080p", "10"),
                      release("1080p", "1-3")},
                     {});
  EXPECT_EQ(labels(c.quality), (Strings{"Любое качество", "1080p"}))
      << "one value: the select is hidden";
  EXPECT_EQ(labels(c.season),
            (Strings{"Все сезоны", "Сезон 1", "Сезон 2", "Сезон 10", "Сезон 1-3"}))
      << "numbers in their order, then the rest";
  EXPECT_EQ(values(c.season), (Strings{"", "1", "2", "10", "1-3"}));
  Release odd = release("");
  odd.info.source = "LDRip";
  Release web = release("");
  web.info.source = "WEB-DL";
  Release remux = release("");
  remux.info.source = "BDRemux";
  EXPECT_EQ(labels(filter_choices({odd, web, remux}, {}).source),
            (Strings{"Любой источник", "BDRemux", "WEB-DL", "LDRip"}));
}

TEST(ReleaseList, FiltersAndStableOrder) {
  std::vector<Release> all = {release("1080p", "1", 3, 700), release("2160p", "2", 40, 500),
                              release("1080p", "", 12, 500), release("720p", "1", 1, 900)};
  all[1].info.voice = {"Дубляж"};
  auto titles = [](const std::vector<Release>& rs) {
    std::vector<int> out;
    for (const Release& r : rs) out.push_back(r.seeders);
    return out;
  };
  using enum ReleaseOrder;
  EXPECT_EQ(titles(filtered(all, {.order = most_seeders})), (std::vector<int>{40, 12, 3, 1}));
  EXPECT_EQ(titles(filtered(all, {.order = smallest})), (std::vector<int>{40, 12, 3, 1}))
      << "equal sizes keep the server's order";
  EXPECT_EQ(titles(filtered(all, {.order = largest})), (std::vector<int>{1, 3, 40, 12}));
  EXPECT_EQ(titles(filtered(all, {.quality = "4K"})), (std::vector<int>{40}));
  EXPECT_EQ(titles(filtered(all, {.season = "1"})), (std::vector<int>{3, 1}))
      << "a release without a season never matches one";
  EXPECT_EQ(titles(filtered(all, {.voice = "Дубляж"})), (std::vector<int>{40}));
  EXPECT_TRUE(filtered(all, {.quality = "4K", .season = "1"}).empty());
}

TEST(ReleaseList, HeadingsAndMessages) {
  EXPECT_EQ(failure_note({}), "");
  EXPECT_EQ(failure_note({"NNM-Club"}), " (не ответили: NNM-Club)");
  EXPECT_EQ(empty_list_message({"RuTor", "NNM-Club"}),
            "Трекеры сейчас недоступны (не ответили: RuTor, NNM-Club). Попробуйте позже.");
  EXPECT_EQ(empty_list_message({}), "Раздач этого тайтла на трекерах не нашлось");
}

TEST(ReleaseList, CardLinesAndCollections) {
  Release r = release("1080p", "2", 5, 1, "Властелин колец: Трилогия (2001-2003) BDRip");
  r.info.source = "BDRip";
  r.info.codec = "HEVC";
  EXPECT_EQ(release_facts(r), "BDRip · HEVC · сезон 2 · сборник");
  r = release("", "", 5, 1, "A recollection of things");
  r.category = "Зарубежные фильмы";
  EXPECT_EQ(release_facts(r), "Зарубежные фильмы") << "a word inside another is no collection";
  EXPECT_TRUE(is_collection("The Matrix Collection"));
  EXPECT_TRUE(is_collection("Дилогия"));
  EXPECT_FALSE(is_collection("recollection"));
}

TEST(ReleaseList, VideoFiles) {
  for (const char* v : {"Show/E01.MKV", "Show/E02.mkv", "a.m2ts", "b.webm"})
    EXPECT_TRUE(is_video(v)) << v;
  for (const char* n : {"sample.mkv.part", "folder.mkv/readme", "noext", "Show/.hidden"})
    EXPECT_FALSE(is_video(n)) << n;
  auto v = videos_of({{0, "Show/E02.mkv", 1}, {1, "Show/info.nfo", 1}, {2, "Show/E01.mkv", 1}});
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].path, "Show/E01.mkv");
  EXPECT_EQ(v[1].id, 0);
}

}  // namespace
}  // namespace lanto::desktop

// The tracker search's release list without widgets: the filter choices
// made from the releases found, which releases pass the filters and in
// which order, a release card's lines, and which files of a torrent are
// videos.
#pragma once

#include <string>
#include <vector>

#include "desktop/api/records.hpp"

namespace lanto::desktop {

// A release's quality as the list shows it: "2160p" is "4K".
std::string quality_of(const Release& r);

// An entry of a filter's select: the text shown, and the value the filter
// compares (empty: no filter).
struct FilterOption {
  std::string label, value;
  bool operator==(const FilterOption&) const = default;
};
enum class ReleaseOrder { most_seeders, smallest, largest };
struct OrderOption {
  std::string label;
  ReleaseOrder order;
  bool operator==(const OrderOption&) const = default;
};

struct FilterChoices {
  std::vector<FilterOption> quality, source, voice, season;  // first: no filter
  std::vector<OrderOption> order;
};
// voices: the voice labels of all releases, ranked as the service ranks them.
FilterChoices filter_choices(const std::vector<Release>& all,
                             const std::vector<std::string>& voices);

struct Filters {
  std::string quality, source, voice, season;  // the chosen values; empty: any
  ReleaseOrder order = ReleaseOrder::most_seeders;
};
// The releases that pass, stably sorted by the chosen order.
std::vector<Release> filtered(const std::vector<Release>& all, const Filters& f);

// "Раздачи · 12 (не ответили: NNM-Club)", and the messages of an empty list.
std::string failure_note(const std::vector<std::string>& failed);
std::string empty_list_message(const std::vector<std::string>& failed);

// A card's first line: source, codec, HDR, "сезон N", "сборник"; else the
// category.
std::string release_facts(const Release& r);
// Whether a release title names a collection (трилогия, collection, …).
bool is_collection(const std::string& title);

bool is_video(const std::string& path);
// The video files of a torrent, by path.
std::vector<FileEntry> videos_of(const std::vector<FileEntry>& files);

}  // namespace lanto::desktop

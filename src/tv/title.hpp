// The TV's title page and choice lists, built from a title's options and
// (when ready) the files of its opened release.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "tv/docs.hpp"
#include "watch/files.hpp"
#include "watch/options.hpp"
#include "watch/play_plan.hpp"

namespace lanto::tv {

using watch::Choice;
using watch::File;
using watch::Files;
using watch::Options;

// Lower-cases the first letter unless the second is upper case too ("НФ").
std::string lower_first(const std::string& s);
// "1998 · фильм · комедия, криминал · ★ 8.1"
std::string facts_line(const catalog::Title& t);
std::string play_url(const std::string& base, const std::string& id, const std::string& hash,
                     const File& f);
std::string background_url(const std::string& base, const catalog::Title& t);

// soon: nullptr when no release was found; else files_soon's answer (an
// error, nothing yet, or the files). episodes: the title's progress rows.
Json title_page(const std::string& base, const std::string& path, const catalog::Title& t,
                const Options& o, const Result<std::optional<Files>>* soon,
                std::span<const state::Progress> episodes = {});
// files_choice: the opened release's voice or quality, used when none is selected.
Json choose_list(const std::string& base, const std::string& id, const std::string& what,
                 const Options& o, const std::string& files_choice);

}  // namespace lanto::tv

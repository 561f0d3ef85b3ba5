// The title page's texts and choices made of service values: the Watch
// button's text, the clock, the facts line, episode marks, which episode
// Watch plays, and the player dialog's subtitle. No widgets.
#pragma once

#include <optional>
#include <string>

#include "desktop/api/records.hpp"
#include "desktop/player/remember.hpp"

namespace lanto::desktop {

// "Смотреть", "Продолжить · 1:02:05", "Продолжить · серия 4 · 12:07" or
// "Смотреть · серия 5": before the files are known, from the options'
// stored progress; then from the service's plan.
std::string watch_text(const Options& o);
std::string watch_text(const PlayPlan& plan);

// "2010 · фильм · драма, криминал, триллер": the year, the kind and the
// first three genres.
std::string facts_line(const Title& t);

// "✓ просмотрено", "просмотрено 45 %", "начато" or "" for an episode, from
// the service's plan.
std::string episode_mark(const Files& files, const File& episode);

// The episode Watch plays, as the service's plan names it (the first when
// the plan names none of the list); none without episodes.
std::optional<File> episode_to_play(const Files& files);

// What Watch plays for a file of the title's release: where the service says
// it resumes, and for an episode the rest of its season (and the next
// season's first, when the release has it) to follow; an extra by its name.
PlayTarget watch_target(const Title& t, const Files& files, const File& f);

// The player dialog's subtitle for a file: its label (no episode), "Серия 5",
// or "Сезон 2 · серия 5".
std::string play_subtitle(const File& f);

}  // namespace lanto::desktop

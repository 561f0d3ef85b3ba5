#include "tv/title.hpp"

#include <fmt/format.h>

#include <span>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace lanto::tv {

std::string lower_first(const std::string& s) {
  if (s.empty()) return s;
  auto first = utf8::decode(s);
  if (!first.valid || first.len >= s.size()) return s;
  auto second = utf8::decode(std::string_view(s).substr(first.len));
  bool upper = utf8::lower_rune(first.rune) != first.rune;
  bool second_upper = second.valid && utf8::lower_rune(second.rune) != second.rune;
  if (!upper || second_upper) return s;
  std::string out;
  utf8::append_rune(out, utf8::lower_rune(first.rune));
  return out + s.substr(first.len);
}

std::string facts_line(const catalog::Title& t) {
  std::vector<std::string> parts;
  if (t.year > 0) parts.push_back(std::to_string(t.year));
  parts.emplace_back(kind_word(t.kind));
  if (!t.genres.empty()) {
    std::string g;
    for (size_t i = 0; i < t.genres.size() && i < 3; ++i)
      g += (i ? ", " : "") + lower_first(t.genres[i]);
    parts.push_back(g);
  }
  if (t.rating > 0) parts.push_back(fmt::format("★ {:.1f}", t.rating));
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
  return out;
}

std::string play_url(const std::string& base, const std::string& id, const std::string& hash,
                     const File& f) {
  return fmt::format("{}/msx/play/{}?hash={}&file={}&season={}&episode={}", base,
                     text::path_segment_escape(id), hash, f.id, f.season, f.episode);
}

std::string background_url(const std::string& base, const catalog::Title& t) {
  if (!t.backdrop.empty()) return base + "/img/w1280" + t.backdrop;
  if (!t.poster.empty()) return base + "/img/w500" + image_key_path(t.poster);
  return "";
}

namespace {

// The file list when it came, else none.
const Files* files_of(const Result<std::optional<Files>>& later) {
  if (!later) return nullptr;
  const std::optional<Files>& files = *later;
  return files ? &*files : nullptr;
}

// The player's properties for a file: where it resumes, and the next
// episode behind the next button and after the end.
Json player_properties(const std::string& base, const catalog::Title& t, const Files& files,
                       const File& f, double start) {
  Json props = Json::object();
  if (start > 0) props["resume:position"] = std::to_string(static_cast<int64_t>(start));
  if (auto next = watch::episode_after(files, f)) {
    std::string go = "video:" + play_url(base, t.id, files.hash.hex(), *next);
    props["button:next:icon"] = "skip-next";
    props["button:next:action"] = go;
    props["trigger:complete"] = go;
  }
  return props;
}

// Adds the properties to an item when there are any.
void with_properties(Json& item, Json props) {
  if (!props.empty()) item["properties"] = std::move(props);
}

// Watch, or why it cannot be pressed yet, from column 0 of row 3; returns
// the column where the choice buttons go.
int watch_item(Json& first, const std::string& base, const catalog::Title& t, const Files* files,
               const watch::PlayPlan& plan, bool ready, const std::string& reload) {
  const File* play = plan.play ? &*plan.play : nullptr;
  if (!files) {
    first.push_back({{"type", "button"},
                     {"layout", "0,3,6,1"},
                     {"focus", true},
                     {"label", ready ? "{ico:refresh} Не загрузилось. Повторить"
                                     : "{ico:refresh} Видео готовится… Обновить"},
                     {"action", reload}});
    return 6;
  }
  if (!play) {
    first.push_back({{"type", "space"},
                     {"layout", "0,3,6,1"},
                     {"title", "Здесь нет видео — выберите другую озвучку или качество"}});
    return 6;  // the notice is six cells wide: buttons go after it, not over it
  }
  bool resumed = play->episode >= 1 && plan.resumed;
  std::string label = resumed ? fmt::format("Смотреть · серия {}", play->episode) : "Смотреть";
  if (plan.start > 0) label += " · с " + text::clock_text(plan.start);
  std::string player = resumed ? fmt::format("{} · серия {}", t.name, play->episode) : t.name;
  Json item = {{"type", "button"},
               {"layout", "0,3,3,1"},
               {"label", "{ico:play-arrow} " + label},
               {"action", "video:" + play_url(base, t.id, files->hash.hex(), *play)},
               {"color", "msx-violet"},
               {"playerLabel", player},
               {"focus", true}};
  with_properties(item, player_properties(base, t, *files, *play, plan.start));
  first.push_back(std::move(item));
  return 3;
}

// The episodes as buttons six to a row after the title's own items (from
// row 4 of the first page), then six rows to a page; each stamped with its
// mark.
void episode_pages(Json& pages, Json items, const std::string& base, const catalog::Title& t,
                   const Files& files, const watch::PlayPlan& plan) {
  auto page = [](Json list) {
    Json p = Json::object();
    p["items"] = std::move(list);
    return p;
  };
  int row = 4;
  for (size_t j = 0; j < files.episodes.size(); ++j) {
    const File& e = files.episodes[j];
    if (j > 0 && j % 6 == 0 && ++row == 6) {
      pages.push_back(page(std::move(items)));
      items = Json::array();
      row = 0;
    }
    Json b = {{"type", "button"},
              {"layout", fmt::format("{},{},2,1", 2 * (j % 6), row)},
              {"label", fmt::format("Серия {}", e.episode)},
              {"action", "video:" + play_url(base, t.id, files.hash.hex(), e)},
              {"playerLabel", fmt::format("{} · серия {}", t.name, e.episode)}};
    const watch::EpisodeMark mark = j < plan.marks.size() ? plan.marks[j] : watch::EpisodeMark{};
    if (mark.state != watch::MarkState::not_started) {
      bool finished = mark.state == watch::MarkState::finished;
      b["stamp"] = finished ? "{ico:check}" : "{ico:play-arrow}";
      b["stampColor"] = "msx-violet";
      if (!finished && mark.fraction > 0) {
        b["progress"] = mark.fraction;
        b["progressColor"] = "msx-violet";
      }
    }
    with_properties(b, player_properties(base, t, files, e, mark.start));
    items.push_back(std::move(b));
  }
  pages.push_back(page(std::move(items)));
}

}  // namespace

Json title_page(const std::string& base, const std::string& path, const catalog::Title& t,
                const Options& o, const Result<std::optional<Files>>* soon,
                std::span<const state::Progress> episodes) {
  const std::string& id = t.id;
  Json first = Json::array();
  first.push_back({{"type", "space"}, {"layout", "0,0,12,1"}, {"titleFooter", facts_line(t)}});
  first.push_back({{"type", "space"},
                   {"layout", "0,1,10,2"},
                   {"text", text::shorten(t.overview, 360)},
                   {"truncation", "text"}});
  auto document = [&](Json pages) {
    // Flagged: the reload button and the choice lists replace this page.
    return Json{{"type", "pages"},
                {"flag", kReplaceFlag},
                {"headline", t.name},
                {"background", background_url(base, t)},
                {"pages", std::move(pages)}};
  };
  auto page = [](Json items) {
    Json p = Json::object();
    p["items"] = std::move(items);
    return p;
  };
  if (!o.found || !soon) {
    first.push_back(
        {{"type", "space"},
         {"layout", "0,3,12,1"},
         {"title", o.failed.empty() ? "Этого пока нет в хорошем качестве. Загляните позже."
                                    : "Источники сейчас недоступны — попробуйте позже."}});
    return document(Json::array({page(first)}));
  }
  const Files* files = files_of(*soon);
  bool ready = !*soon || files;  // the list came, or failed
  std::string voice =
      files ? files->chosen.voice : (o.selected.voice.empty() ? o.picked.voice : o.selected.voice);
  std::string quality = files
                            ? files->chosen.quality
                            : (o.selected.quality.empty() ? o.picked.quality : o.selected.quality);

  const watch::PlayPlan plan =
      files ? watch::play_plan(*files, o.resume, episodes) : watch::PlayPlan{};
  int col = watch_item(first, base, t, files, plan, ready, replace_content(base + path));
  auto choice_button = [&](const char* what, const std::string& label) {
    if (col >= 12) return;
    first.push_back({{"type", "button"},
                     {"layout", fmt::format("{},3,3,1", col)},
                     {"label", label},
                     {"action", "panel:" + base + "/msx/choose/" + text::path_segment_escape(id) +
                                    "/" + what}});
    col += 3;
  };
  if (!voice.empty() && o.voices.size() > 1) choice_button("voice", "Озвучка: " + voice);
  if (!quality.empty() && o.qualities.size() > 1) choice_button("quality", "Качество: " + quality);
  if (t.kind != TitleKind::movie && o.seasons.size() > 1)
    choice_button("season", fmt::format("Сезон {}", o.selected.season));

  Json pages = Json::array();
  if (!files || t.kind == TitleKind::movie) {
    pages.push_back(page(first));
    return document(pages);
  }
  episode_pages(pages, std::move(first), base, t, *files, plan);
  return document(pages);
}

Json choose_list(const std::string& base, const std::string& id, const std::string& what,
                 const Options& o, const std::string& files_choice) {
  std::string headline;
  std::vector<std::string> values;
  std::string current;
  if (what == "voice") {
    headline = "Озвучка", values = o.voices, current = o.selected.voice;
  } else if (what == "quality") {
    headline = "Качество", values = o.qualities, current = o.selected.quality;
  } else if (what == "season") {
    headline = "Сезон";
    for (int s : o.seasons) values.push_back(std::to_string(s));
    current = std::to_string(o.selected.season);
  }
  if (current.empty()) current = files_choice;
  Json items = Json::array();
  for (const auto& v : values) {
    Json e = {{"label", what == "season" ? "Сезон " + v : v},
              {"action", "[back|" +
                             replace_content(fmt::format("{}/msx/title/{}?{}={}", base,
                                                         text::path_segment_escape(id), what,
                                                         text::form_escape(v))) +
                             "]"}};
    if (v == current) {
      e["focus"] = true;
      e["stamp"] = "{ico:check}";
    }
    items.push_back(std::move(e));
  }
  return {{"type", "list"},
          {"headline", headline},
          {"template", {{"type", "button"}, {"layout", "0,0,8,1"}}},
          {"items", items}};
}

}  // namespace lanto::tv
